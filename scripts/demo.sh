#!/usr/bin/env bash
# Builds the companion and shows its command line.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target korvane
echo
echo "\$ korvane --help"
build/src/main/korvane --help
