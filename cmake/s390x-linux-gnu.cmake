# Cross-builds for 64-bit big-endian Linux (IBM Z, s390x) with Debian's
# cross toolchain, and runs the programs under qemu's user-mode emulator:
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake ...
# The emulator finds the target's C and C++ runtimes under the cross root, so
# ctest runs the test programs as if on the machine itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(VODOV32_S390X_TRIPLE s390x-linux-gnu)
set(VODOV32_S390X_ROOT /usr/${VODOV32_S390X_TRIPLE})
find_program(CMAKE_C_COMPILER NAMES ${VODOV32_S390X_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VODOV32_S390X_TRIPLE}-g++ REQUIRED)
find_program(VODOV32_QEMU_S390X NAMES qemu-s390x qemu-s390x-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VODOV32_QEMU_S390X} -L ${VODOV32_S390X_ROOT})

set(CMAKE_FIND_ROOT_PATH ${VODOV32_S390X_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages built for this target (GoogleTest) live in build directories, not
# under the root above: let CMAKE_PREFIX_PATH reach them.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
