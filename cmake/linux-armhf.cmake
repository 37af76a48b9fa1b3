# Cross build for 32-bit ARM (armhf) Linux with Debian's g++-arm-linux-gnueabihf and qemu-user.
set(ZCF_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZCF_CROSS_PROCESSOR arm)
set(ZCF_CROSS_QEMU qemu-arm)
set(ZCF_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
