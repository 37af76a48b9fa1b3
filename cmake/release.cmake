# The newest release, as the heading of its entry in CHANGELOG.md names it: the one place
# where a release's date is written (its version is also the project's, and the build stops
# when the two differ). The package's changelog, the manual pages' date and, without git, the
# packages' file times all come from here. Used in script mode too (cpack, the zip's
# script), so it reads no project variable.
#
# The newest released entry (an "## [Unreleased]" one above it is passed over) must read
# "## [VERSION] - YYYY-MM-DD".

# Sets ${version} and ${date} (YYYY-MM-DD) to those of the newest released entry of the
# changelog ${source}.
function(zcf_release source version date)
  file(STRINGS ${source} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## " AND NOT line MATCHES "^## \\[Unreleased\\]")
      if(NOT line MATCHES "^## \\[([^]]+)\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
        message(FATAL_ERROR "${source}: the newest entry's heading is not \"## [VERSION] - YYYY-MM-DD\"")
      endif()
      set(${version} ${CMAKE_MATCH_1} PARENT_SCOPE)
      set(${date} ${CMAKE_MATCH_2} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${source}: no released entry")
endfunction()
