# The time that the packages give every file they hold, so that two builds of one commit give
# the same bytes: SOURCE_DATE_EPOCH when the caller sets it, otherwise the time of the last
# commit, otherwise (a source tree without git) midnight UTC of the newest release's date
# (cmake/release.cmake).
# Used in script mode too (cpack, the zip's script), so it reads no project variable.
function(zcf_source_date_epoch source_dir out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  find_program(ZCF_GIT git)
  if(ZCF_GIT AND EXISTS ${source_dir}/.git)
    execute_process(COMMAND ${ZCF_GIT} -C ${source_dir} log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
      set(${out} ${epoch} PARENT_SCOPE)
      return()
    endif()
  endif()
  include(${source_dir}/cmake/release.cmake)
  zcf_release(${source_dir}/CHANGELOG.md version day)
  execute_process(COMMAND date -u -d "${day}" +%s
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()
