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
