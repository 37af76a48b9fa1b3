# Read by cpack for each generator it runs. The Debian package carries the licence inside
# its copyright file, so the plain LICENSE stays out of it, and the files Debian asks for
# go in instead: still one package, made of the components chosen here.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified debian)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
endif()
