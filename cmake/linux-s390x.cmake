# Cross build for s390x Linux (64-bit, big-endian) with Debian's g++-s390x-linux-gnu and qemu-user.
set(ZCF_CROSS_TRIPLE s390x-linux-gnu)
set(ZCF_CROSS_PROCESSOR s390x)
set(ZCF_CROSS_QEMU qemu-s390x)
set(ZCF_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
