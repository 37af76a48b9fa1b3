# The hardening Debian builds its own packages with: stack protector, fortified libc calls,
# position-independent executables, and relocations bound at start and then made read-only.
# Only for GCC and Clang on ELF systems, and not with the sanitizers: they intercept the very
# libc calls that fortifying swaps for checked ones.
if(WIN32 OR APPLE OR ZCF_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

add_compile_options(-fstack-protector-strong)
# Fortifying needs the optimiser; glibc warns (an error under ZCF_WERROR) without it. The
# level is set whatever the compiler's own default, which some distributions raise.
add_compile_options(
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(LINKER:-z,relro,-z,now)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
