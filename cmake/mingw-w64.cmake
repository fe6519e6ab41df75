# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix-thread
# compilers: the win32-thread ones have no std::mutex). KX_WIN_PREFIX is the
# folder the dependencies were built into (scripts/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KX_MINGW}-windres)

# Only the prefix and the toolchain's own folder are searched for libraries,
# headers and packages, so the build machine's never leak in.
set(CMAKE_FIND_ROOT_PATH ${KX_WIN_PREFIX} /usr/${KX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KX_WIN_PREFIX)

# One self-contained program: no compiler runtime DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
