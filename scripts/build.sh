#!/usr/bin/env bash
# Configures and builds into ./build (extra CMake options may be passed).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ccache.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ccache_launcher[@]}" "$@" >/dev/null
cmake --build build -j"$(nproc)"
