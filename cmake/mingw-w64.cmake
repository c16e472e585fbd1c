# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix-threads compiler), linked
# statically so that the program needs no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVAX_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KORVAX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVAX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVAX_MINGW}-windres)
# The archiver that understands the compiler's link-time objects.
set(CMAKE_AR ${KORVAX_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KORVAX_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KORVAX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the threads library inside the program; symbols stripped.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
