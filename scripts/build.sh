#!/usr/bin/env bash
# Configures and builds into ./build (extra CMake options may be passed).
set -euo pipefail
cd "$(dirname "$0")/.."
# A compiler cache, where installed, makes rebuilds in several work trees cheap.
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build build -j"$(nproc)"
