# Cross build for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu)
# and the C library that comes with it (libc6-dev-s390x-cross, in
# /usr/s390x-linux-gnu):
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake
#
# Libraries, headers and CMake packages are looked up in that folder only,
# never among the build machine's own; the header-only fast_float is named
# with FAST_FLOAT_INCLUDE_DIR (scripts/build-static.sh does so).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
