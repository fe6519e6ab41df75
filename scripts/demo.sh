#!/usr/bin/env bash
# Builds the companion and the local stand-in for the site, then runs the
# command line against it: addon listing, install into a demo game folder,
# listing again, and a sync.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target korvane devsite
echo
echo "\$ korvane --help"
build/src/main/korvane --help

# A fresh demo game folder and configuration under build/demo.
demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo/World of Warcraft/_retail_"

# The stand-in site on 127.0.0.1:8000 (kept on plain HTTP by the companion);
# when that port is taken, on a free port behind an address that stays plain.
build/tools/devsite --port 8000 >"$demo/devsite.out" 2>"$demo/devsite.err" &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^listening on' "$demo/devsite.out" 2>/dev/null && break
  kill -0 "$site_pid" 2>/dev/null || break
  sleep 0.05
done
if grep -q '^listening on' "$demo/devsite.out" 2>/dev/null; then
  base_url="http://127.0.0.1:8000"
else
  build/tools/devsite --port 0 >"$demo/devsite.out" 2>"$demo/devsite.err" &
  site_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on' "$demo/devsite.out" 2>/dev/null && break
    sleep 0.05
  done
  port="$(sed -n 's/^listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$demo/devsite.out")"
  base_url="http://kx:8000@127.0.0.1:$port"
fi

# The demo account's session, as the window would have saved it after login.
cat >"$demo/config.json" <<JSON
{
  "base_url": "$base_url",
  "api_token": "demo-session-token-7Qm2xV9c",
  "payload_key": "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8=",
  "guild_id": 7,
  "is_officer": true,
  "bnet_linked": true,
  "expected_guild": "",
  "wow_path": "$demo/World of Warcraft/_retail_"
}
JSON

run() {
  echo
  echo "\$ korvane $*"
  build/src/main/korvane "$@" --config "$demo/config.json" || echo "(exit status $?)"
}
run addons
run install
run addons
run sync
