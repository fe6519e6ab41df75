#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each on a
# copy of its seed corpus; stops at the first crash.
#   bash fuzz/run.sh 600          # explore: ten minutes each, a fresh random seed
#   bash fuzz/run.sh --runs 3000  # check: a fixed seed and count, the same inputs every run
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--runs" ]; then
  # The test command must not fail on a path it happened to explore this time,
  # so its short run repeats exactly; exploring is what the timed mode is for.
  budget=(-seed=1 -runs="${2:-3000}" -max_total_time=60)
  what="${2:-3000} fixed runs"
  scratch=build-fuzz/check
else
  budget=(-max_total_time="${1:-10}")
  what="${1:-10}s"
  scratch=build-fuzz/corpus
fi
JOBS="${JOBS:-2}"
. scripts/ccache.sh
CXX=clang++ CC=clang cmake -S . -B build-fuzz -DKX_WITH_FUZZ=ON -DKX_WITH_GUI=OFF -DKX_WITH_TESTS=OFF \
  -DKX_WITH_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ccache_launcher[@]}" >/dev/null
targets=(config staging data_meta envelope manifest addon_manifest toc zip)
cmake --build build-fuzz -j"$JOBS" --target "${targets[@]/#/fuzz_}"
for t in "${targets[@]}"; do
  work="$scratch/$t"
  [ "$scratch" = build-fuzz/check ] && rm -rf "$work"
  mkdir -p "$work"
  cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "fuzz_$t: $what"
  # New inputs go to the scratch copy; the seeds in the repository stay small.
  build-fuzz/fuzz/fuzz_"$t" "${budget[@]}" -max_len=65536 -print_final_stats=0 \
    -artifact_prefix=build-fuzz/"$t"- "$work" 2>build-fuzz/fuzz_"$t".log ||
    { tail -n 40 build-fuzz/fuzz_"$t".log; echo "fuzz_$t found a fault (input: build-fuzz/$t-*)"; exit 1; }
done
echo "fuzz: every target ran $what without a fault"
