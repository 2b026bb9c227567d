# 32-bit ARM with the hardware floating point (armhf, as Raspberry Pi OS has
# it) with Debian's cross compiler. The programs link against the cross
# libraries under /usr/arm-linux-gnueabihf, the sysroot that qemu-arm is
# given to run them, tests included.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/find-root.cmake)
