# What the cross builds for other Linux machines share; each machine's toolchain file
# (cmake/linux-*.cmake) sets ZCF_CROSS_TRIPLE, ZCF_CROSS_PROCESSOR, ZCF_CROSS_QEMU and
# ZCF_DEBIAN_ARCHITECTURE, then includes this. The compilers are Debian's
# g++-TRIPLE packages, which bring the machine's C library under /usr/TRIPLE; the programs
# run on this machine under qemu-user (Debian's qemu-user package), which finds that C
# library through -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZCF_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${ZCF_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZCF_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZCF_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs each test binary through this; the tools that the tests start run under it
# too (tests/CMakeLists.txt).
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZCF_CROSS_QEMU} -L /usr/${ZCF_CROSS_TRIPLE})
