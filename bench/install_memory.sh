#!/bin/sh
# Peak memory of `korvane install` for a 40 MB archive served by the
# stand-in site, beside the peak of `korvane --help` in the same run: the
# archive is streamed to a staging file, so the install's peak must not grow
# with the archive. Needs port 8000 free (plain http is kept only there).
# Usage: bench/install_memory.sh [build folder]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
site_pid=""
cleanup() { [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/data/downloads" "$work/src/KorvaneLoot" "$work/game/_retail_/Interface/AddOns"
printf '## Version: 9.9\n' > "$work/src/KorvaneLoot/KorvaneLoot.toc"
head -c 40000000 /dev/urandom > "$work/src/KorvaneLoot/blob.bin"
(cd "$work/src" && zip -q -r -0 ../data/downloads/KorvaneLoot.zip KorvaneLoot)
"$build/tools/devsite" --port 8000 --data-dir "$work/data" > "$work/site.out" 2>&1 &
site_pid=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do grep -q '^listening' "$work/site.out" && break; sleep 0.5; done
cat > "$work/config.json" <<JSON
{"base_url": "http://127.0.0.1:8000", "wow_path": "$work/game/_retail_", "api_token": "", "token": ""}
JSON
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1; }
echo "archive: $(wc -c < "$work/data/downloads/KorvaneLoot.zip") bytes"
echo "korvane --help peak: $(peak "$build/src/main/korvane" --help) KiB"
echo "korvane install loot peak: $(peak "$build/src/main/korvane" install loot --config "$work/config.json") KiB"
