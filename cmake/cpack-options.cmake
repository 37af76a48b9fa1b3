# Read by cpack for each generator it runs.

# Every file's time is the source's (cmake/source_date.cmake); cpack's Debian generator takes
# it from SOURCE_DATE_EPOCH, and gives every file root as its owner in a fixed order.
include(${CPACK_ZCF_SOURCE_DIR}/cmake/source_date.cmake)
zcf_source_date_epoch(${CPACK_ZCF_SOURCE_DIR} epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

# The Debian package carries the licence inside its copyright file, so the plain LICENSE
# stays out of it, and the files Debian asks for go in instead: still one package, made of
# the components chosen here.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified debian)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
endif()

# A cross build's package: the C library version its tools need, from dpkg-shlibdeps over the
# cross compiler's C library, without the architecture that its Debian package qualifies the
# dependency with (the package is for that architecture already).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ZCF_CROSS_LIBRARIES)
  file(READ ${CPACK_ZCF_TOOL_FILES} tools)
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  file(TOUCH ${work}/debian/control)
  execute_process(COMMAND ${CPACK_ZCF_DPKG_SHLIBDEPS} -O -l${CPACK_ZCF_CROSS_LIBRARIES} ${tools}
    WORKING_DIRECTORY ${work} OUTPUT_VARIABLE found ERROR_VARIABLE errors
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps over ${tools}: ${errors}")
  endif()
  string(REGEX REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}( |,|$)" "\\1" depends
                       "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${depends})
endif()
