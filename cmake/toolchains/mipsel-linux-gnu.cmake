# 32-bit little-endian MIPS with Debian's cross compiler. Programs are linked
# statically, so that qemu-mipsel runs them without the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/mipsel-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/find-root.cmake)
