# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix-thread
# compilers: the win32-thread ones have no std::mutex). KX_WIN_PREFIX is the
# folder the dependencies were built into, KX_WIN_QT the one of Qt for mingw
# when there is one (scripts/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KX_MINGW}-windres)

# Only the prefix and the toolchain's own folder are searched for libraries,
# headers and packages, so the build machine's never leak in.
set(CMAKE_FIND_ROOT_PATH ${KX_WIN_PREFIX} ${KX_WIN_QT} /usr/${KX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KX_WIN_PREFIX KX_WIN_QT)

# The compiler's runtime stays in its DLLs (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1), shipped beside the programs: the program, the window
# module and Qt then share one copy of libstdc++ and its exception handling.
