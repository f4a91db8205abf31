# Cross-builds the library as a 32-bit Windows DLL with Debian's mingw-w64
# toolchain for i686: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake ...
# The toolchain's own runtimes (libstdc++, libgcc, winpthread) are linked
# statically, so the DLL and the programs need nothing beyond the system's own
# DLLs; the C runtime stays the system's shared msvcrt.dll (mingw-w64 ships it
# as an import library only), so that memory the library allocates is
# released by an application's own free() and the other way round.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VODOV32_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of this compiler lacks. The plain names are the fallback.
find_program(CMAKE_C_COMPILER NAMES ${VODOV32_MINGW_TRIPLE}-gcc-posix ${VODOV32_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VODOV32_MINGW_TRIPLE}-g++-posix ${VODOV32_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VODOV32_MINGW_TRIPLE}-windres)
find_program(CMAKE_OBJDUMP NAMES ${VODOV32_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VODOV32_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages built for this target (GoogleTest) live in build directories, not
# under the root above: let CMAKE_PREFIX_PATH reach them.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# -static takes the static form of every library that has one; the system
# DLLs (kernel32, msvcrt) exist only as import libraries and stay dynamic.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
