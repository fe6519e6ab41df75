#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for
# SECONDS (default 10) on a copy of its seed corpus; stops at the first crash.
#   bash fuzz/run.sh 600      # ten minutes each
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-10}"
JOBS="${JOBS:-2}"
CXX=clang++ CC=clang cmake -S . -B build-fuzz -DKX_WITH_FUZZ=ON -DKX_WITH_GUI=OFF -DKX_WITH_TESTS=OFF \
  -DKX_WITH_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(config staging data_meta envelope manifest)
cmake --build build-fuzz -j"$JOBS" --target "${targets[@]/#/fuzz_}"
for t in "${targets[@]}"; do
  work="build-fuzz/corpus/$t"
  mkdir -p "$work"
  cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "fuzz_$t: ${SECONDS_EACH}s"
  # New inputs go to the scratch copy; the seeds in the repository stay small.
  build-fuzz/fuzz/fuzz_"$t" -max_total_time="$SECONDS_EACH" -max_len=65536 -print_final_stats=0 \
    -artifact_prefix=build-fuzz/"$t"- "$work" 2>build-fuzz/fuzz_"$t".log ||
    { tail -n 40 build-fuzz/fuzz_"$t".log; echo "fuzz_$t found a fault (input: build-fuzz/$t-*)"; exit 1; }
done
echo "fuzz: all targets ran ${SECONDS_EACH}s without a fault"
