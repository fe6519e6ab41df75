#!/usr/bin/env bash
# Builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Formatting first: it takes a second and needs no build.
bash scripts/format.sh --check
# CI treats every compiler warning as an error.
if [ "${CI:-}" = "true" ]; then
  bash scripts/build.sh -DKX_WERROR=ON
else
  bash scripts/build.sh
fi
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure

# Each fuzz target for a fixed short run, where clang and its fuzzer runtime are present.
cd ..
if command -v clang++ >/dev/null 2>&1; then
  bash fuzz/run.sh --runs "${KX_FUZZ_RUNS:-3000}"
else
  echo "fuzz: clang++ not found, fuzz targets skipped"
fi

# CI also runs the whole suite under ASan + UBSan (its own build in build-asan/).
if [ "${CI:-}" = "true" ]; then
  bash scripts/sanitize.sh
fi

# CI also builds the Windows product and runs its tests and installer under
# wine, when the Windows dependencies are in the per-user cache.
if [ "${CI:-}" = "true" ]; then
  bash scripts/windows.sh ci
fi
