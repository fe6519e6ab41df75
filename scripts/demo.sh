#!/usr/bin/env bash
# The main job end to end against the local stand-in site: builds the
# companion, starts the stand-in site on 127.0.0.1:8000, makes a demo game
# folder and configuration in a temporary folder, installs the addons, then
# runs a real pull and an officer push (calendar and staged roster edits).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target korvane devsite make_demo_game >/dev/null

KORVANE=$ROOT/build/src/main/korvane
DEVSITE=$ROOT/build/tools/devsite
MAKE_GAME=$ROOT/build/tools/make_demo_game
WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-demo.XXXXXX")
SITE_PID=""
cleanup() {
  if [ -n "$SITE_PID" ]; then
    kill "$SITE_PID" 2>/dev/null || true
    wait "$SITE_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# The stand-in site prints "listening on ..." once it accepts connections.
"$DEVSITE" --port 8000 >"$WORK/devsite.out" 2>"$WORK/devsite.err" &
SITE_PID=$!
for _ in $(seq 1 100); do
  grep -q "^listening on" "$WORK/devsite.out" 2>/dev/null && break
  if ! kill -0 "$SITE_PID" 2>/dev/null; then
    echo "The stand-in site could not start (is port 8000 in use?):" >&2
    cat "$WORK/devsite.err" >&2
    exit 1
  fi
  sleep 0.1
done
echo "Stand-in site: $(head -n1 "$WORK/devsite.out")"

GAME=$WORK/World\ of\ Warcraft/_retail_
"$MAKE_GAME" "$GAME" >/dev/null
echo "Demo game folder: $GAME"

# The demo account's session (from the stand-in site's demo data).
demo_value() { sed -n "s/.*$1 = \"\\([^\"]*\\)\".*/\\1/p" "$ROOT/tools/devsite/demo.hpp" | head -n1; }
cat >"$WORK/config.json" <<JSON
{
  "base_url": "http://127.0.0.1:8000",
  "email": "$(demo_value EMAIL)",
  "api_token": "$(demo_value SESSION_TOKEN)",
  "payload_key": "$(demo_value PAYLOAD_KEY)",
  "guild_id": 7,
  "is_officer": true,
  "wow_path": "$GAME",
  "expected_guild": "Alpha",
  "expected_realm": "Silvermoon"
}
JSON

run() {
  echo
  echo "\$ korvane $* --config $WORK/config.json"
  "$KORVANE" "$@" --config "$WORK/config.json"
}
run addons
run install
run addons

echo
echo "\$ korvane pull --config $WORK/config.json"
"$KORVANE" pull --config "$WORK/config.json"
DATA="$GAME/Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool_Data.lua"
echo
echo "First lines of $(basename "$DATA"):"
head -n 12 "$DATA"

echo
echo "\$ korvane push --config $WORK/config.json"
"$KORVANE" push --config "$WORK/config.json"
echo
echo "Staged request in SavedVariables after the push:"
grep -n "pushRequestJson" "$GAME/WTF/Account/DEMOACCOUNT/SavedVariables/KorvaneGuildTool.lua"
