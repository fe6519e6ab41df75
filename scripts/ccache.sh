# Sourced by the build scripts: the compiler cache's launcher for CMake, in
# ccache_launcher (empty where ccache is missing).
# Paths are hashed relative to the work tree, so every clone of the project
# on this machine (CI's among them) shares one set of cached objects.
ccache_launcher=()
if command -v ccache >/dev/null 2>&1; then
  CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
