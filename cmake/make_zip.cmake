# cmake -P script: makes the Windows zip (cmake/windows_zip.cmake passes ZIP, STRIP, NAME,
# SOURCE_DIR, WORK_DIR, TOOLS, FILES, TEXT and OUTPUT). The same commit always gives the same
# bytes: every file and the folder get the source's time, the programs' headers too (cmake/source_date.cmake), the
# entries go in in name order, zip's -X leaves out the owner and other Unix fields, and its
# DOS times are taken in UTC.
if(NOT ZIP)
  message(FATAL_ERROR "zip is needed to make the Windows zip: bash scripts/setup.sh windows")
endif()
include(${SOURCE_DIR}/cmake/source_date.cmake)
zcf_source_date_epoch(${SOURCE_DIR} epoch)

set(folder ${WORK_DIR}/${NAME})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${folder})
foreach(tool IN LISTS TOOLS)
  get_filename_component(name ${tool} NAME)
  file(COPY_FILE ${tool} ${folder}/${name})
  # strip stamps the program's header with the time it runs, or with SOURCE_DATE_EPOCH.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} ${STRIP} ${folder}/${name}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  file(COPY_FILE ${file} ${folder}/${name})
endforeach()
# The text for Windows users with Windows' line ends, whatever the checkout's are.
get_filename_component(name ${TEXT} NAME)
file(READ ${TEXT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${folder}/${name} "${text}")

file(GLOB names RELATIVE ${WORK_DIR} ${folder}/*)
list(SORT names)
execute_process(COMMAND touch -d @${epoch} ${folder} ${names} WORKING_DIRECTORY ${WORK_DIR}
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${ZIP} -X -q ${OUTPUT} ${NAME}/ ${names}
  WORKING_DIRECTORY ${WORK_DIR} COMMAND_ERROR_IS_FATAL ANY)
