#!/bin/sh
# The envelope's seal and open beside their floor, in one run: OpenSSL's own
# AES-256-GCM speed and base64(1) over the same sizes, then bench_envelope
# (which also times AES-GCM + Base64 through libcrypto in-process).
# Usage: bench/envelope_floor.sh [build folder]
set -eu
build=${1:-build}
echo "== openssl speed -evp aes-256-gcm"
openssl speed -evp aes-256-gcm -seconds 1 -bytes 4096 2>/dev/null | tail -1
openssl speed -evp aes-256-gcm -seconds 1 -bytes 262144 2>/dev/null | tail -1
openssl speed -evp aes-256-gcm -seconds 1 -bytes 4194304 2>/dev/null | tail -1
echo "== base64 of 4 MiB (coreutils), 20 rounds"
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
head -c 4194304 /dev/urandom > "$tmp"
start=$(date +%s%N)
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do base64 -w0 "$tmp" > /dev/null; done
end=$(date +%s%N)
echo "base64 4 MiB: $(( (end - start) / 20000 )) us per run"
echo "== bench_envelope (seal/open vs the in-process floor)"
"$build/bench/bench_envelope" --benchmark_min_time=0.2
