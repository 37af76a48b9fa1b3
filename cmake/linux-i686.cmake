# Cross build for 32-bit x86 (i686) Linux with Debian's g++-i686-linux-gnu and qemu-user.
set(ZCF_CROSS_TRIPLE i686-linux-gnu)
set(ZCF_CROSS_PROCESSOR i686)
set(ZCF_CROSS_QEMU qemu-i386)
set(ZCF_DEBIAN_ARCHITECTURE i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Under qemu-user, a program linked to the shared C library of Debian's cross package
# (libc6-i386-cross 2.36-8cross1) hangs in its first pthread_create, and the test binary starts
# threads: it is linked statically instead. The tools start none, and stay as they ship. The
# link warns that GoogleTest calls getaddrinfo, for streaming results to a socket, which the
# tests never do.
set(ZCF_STATIC_TESTS ON)
