# Included by the cross toolchain files once they have set
# CMAKE_FIND_ROOT_PATH to their cross libraries: libraries, headers and
# packages are looked for there alone, programs on the build machine alone.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
