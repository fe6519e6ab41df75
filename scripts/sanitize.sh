#!/usr/bin/env bash
# Builds everything (tests and the window included) with sanitizers in a
# build folder of its own and runs the tests there, offscreen.
#   bash scripts/sanitize.sh           # ASan + UBSan, the whole suite (build-asan)
#   bash scripts/sanitize.sh thread    # TSan, the sync, watch and worker tests (build-tsan)
# Extra arguments after the mode go to ctest (e.g. -R roster).
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-address}"
shift || true
JOBS="${JOBS:-2}"
if command -v clang++ >/dev/null 2>&1; then
  export CC=clang CXX=clang++
fi
supp="$PWD/scripts/sanitize"
case "$mode" in
  address)
    dir=build-asan
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    ;;
  thread)
    dir=build-tsan
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    ;;
  *)
    echo "usage: sanitize.sh [address|thread] [ctest options]" >&2
    exit 2
    ;;
esac
# -O1 with line tables only: full stack traces at a fraction of the build
# time of full debug information.
if [ "${CXX:-}" = clang++ ]; then flags="$flags -O1 -gline-tables-only"; else flags="$flags -O1 -g1"; fi
. scripts/ccache.sh
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE= -DKX_WITH_BENCH=OFF -DKX_TEST_TIMEOUT=1800 "${ccache_launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ "$mode" = address ]; then
  cmake --build "$dir" -j"$JOBS"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  # The package test packs this build: nothing a sanitizer looks at.
  (cd "$dir" && ctest --output-on-failure -E '^package$' "$@")
else
  # Threads meet in the sync lock, the watch and the window's worker: the
  # roster program (sync, watch, interrupt) and the window's watch tests.
  cmake --build "$dir" -j"$JOBS" --target test_roster test_gui korvane devsite
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
  "$dir"/tests/test_roster --gtest_filter='*Sync*:*Watch*:*Tick*'
  "$dir"/tests/test_gui --gtest_filter='*Watch*:*Window*'
fi
echo "sanitize ($mode): every test passed"
