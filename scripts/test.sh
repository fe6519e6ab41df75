#!/usr/bin/env bash
# Builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# CI treats every compiler warning as an error.
if [ "${CI:-}" = "true" ]; then
  bash scripts/build.sh -DKX_WERROR=ON
else
  bash scripts/build.sh
fi
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure
