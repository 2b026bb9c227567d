# Stands in for the SDK's toolchain file in the tests: what the project's
# CMakeLists reads from it. The compiler is the stand-in psp-g++, enough to
# configure with.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_CXX_COMPILER psp-g++)
set(PSP TRUE)
set(PLATFORM_PSP TRUE)
include(${CMAKE_CURRENT_LIST_DIR}/CreatePBP.cmake)
