# Install rules and the Debian package: the tools go to bin/, their manual pages to
# share/man/man1 and their bash completions to share/bash-completion/completions, as for
# any console tool; the licence goes with the documentation.
include(GNUInstallDirs)

set(ZCF_MAINTAINER "zcftools developers <maintainers@zcftools.org>")
get_property(ZCF_TOOLS GLOBAL PROPERTY ZCF_TOOLS)

# gzip -9n, as Debian asks: the smallest file, and no name or time in its header, so that
# the same text always compresses to the same bytes. Writes OUTPUT.gz; the build makes it.
find_program(ZCF_GZIP gzip REQUIRED)
set(ZCF_GZIPPED)
function(zcf_gzip source output)
  add_custom_command(OUTPUT ${output}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
    COMMAND ${ZCF_GZIP} -9nf ${output}
    DEPENDS ${source}
    VERBATIM)
  set(ZCF_GZIPPED ${ZCF_GZIPPED} ${output}.gz PARENT_SCOPE)
endfunction()

# The manual pages carry the release's version and date (cmake/release.cmake) in their title
# line: the build writes them in.
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
zcf_release(${PROJECT_SOURCE_DIR}/CHANGELOG.md ZCF_RELEASE_VERSION ZCF_RELEASE_DATE)

foreach(tool ${ZCF_TOOLS})
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Stripping (cpack, `cmake --install --strip`) also drops the compilers' notes in .comment,
  # which nothing reads at run time.
  if(CMAKE_STRIP)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${tool}>\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
  configure_file(man/${tool}.1 ${PROJECT_BINARY_DIR}/man/pages/${tool}.1 @ONLY)
  zcf_gzip(${PROJECT_BINARY_DIR}/man/pages/${tool}.1 ${PROJECT_BINARY_DIR}/man/${tool}.1)
  install(FILES ${PROJECT_BINARY_DIR}/man/${tool}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # One completion file serves every tool; bash-completion loads it by the command's name.
  install(FILES ${PROJECT_SOURCE_DIR}/completion/zcftools.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

# The licence sits with the documentation (the Windows zip, cmake/windows_zip.cmake, keeps it
# at its top).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# What only the Debian package carries: the licence in Debian's machine-readable copyright
# form, made from LICENSE so that the two never differ, and the changelog.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${licence}")
set(ZCF_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)
# Each line of a field's text starts with a space; an empty line is written " .".
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " ZCF_LICENCE_TERMS "${terms}")
configure_file(cmake/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
include(${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake)
zcf_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/packaging/changelog.in)
zcf_gzip(${PROJECT_BINARY_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
add_custom_target(zcf_gzipped ALL DEPENDS ${ZCF_GZIPPED})

set(CPACK_PACKAGE_NAME zcftools)
set(CPACK_PACKAGE_VENDOR "zcftools developers")
set(CPACK_PACKAGE_CONTACT "${ZCF_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dump, check and load the cities of Zenolan ZCF files as CSV text")
# Debian shows the description as it is written: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "zcfdump writes every live city of a ZCF city database as one line of
comma-separated text; zcfload appends the cities of such a text to a ZCF
file, so that cities can move between databases through shell scripts and
spreadsheets. zcfcheck says, before either file is touched, what such a
load would import, change and leave out.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# Every package has the tools and the plain licence; cpack-options.cmake swaps the licence
# for Debian's files in the Debian package.
set(CPACK_COMPONENTS_ALL Unspecified licence)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake)
set(CPACK_ZCF_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) states the exact library versions; without it the package
# names the C library, the only shared one the tools use (they carry the C++ runtime).
find_program(ZCF_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZCF_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
# A cross build's package is for its own machine (cmake/linux-*.cmake names its Debian
# architecture). Its C library is the cross compiler's, whose Debian package states the
# version as a dependency on that architecture's libc6; cmake/cpack-options.cmake asks
# dpkg-shlibdeps there when cpack runs, the tools built.
# The package test (scripts/test-package.sh) reads which tools the build has, and how to run
# them here, from these files.
list(TRANSFORM ZCF_TOOLS REPLACE ".+" "$<TARGET_FILE:\\0>" OUTPUT_VARIABLE tool_files)
set(CPACK_ZCF_TOOL_FILES ${PROJECT_BINARY_DIR}/packaging/tool-files.txt)
file(GENERATE OUTPUT ${CPACK_ZCF_TOOL_FILES} CONTENT "${tool_files}")
string(REPLACE ";" "\n" lines "${ZCF_TOOLS};")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/tools.txt "${lines}")
set(lines "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  string(REPLACE ";" "\n" lines "${CMAKE_CROSSCOMPILING_EMULATOR};")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/packaging/emulator.txt "${lines}")
if(CMAKE_CROSSCOMPILING AND ZCF_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZCF_DEBIAN_ARCHITECTURE})
  if(ZCF_DPKG_SHLIBDEPS)
    set(CPACK_ZCF_DPKG_SHLIBDEPS ${ZCF_DPKG_SHLIBDEPS})
    set(CPACK_ZCF_CROSS_LIBRARIES /usr/${ZCF_CROSS_TRIPLE}/lib)
  endif()
endif()
include(CPack)
