# Cross build for 64-bit ARM (aarch64) Linux with Debian's g++-aarch64-linux-gnu and qemu-user.
set(ZCF_CROSS_TRIPLE aarch64-linux-gnu)
set(ZCF_CROSS_PROCESSOR aarch64)
set(ZCF_CROSS_QEMU qemu-aarch64)
set(ZCF_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
