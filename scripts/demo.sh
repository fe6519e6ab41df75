#!/usr/bin/env bash
# The main job end to end against the local stand-in site: builds the
# companion and the stand-in site, starts the site on 127.0.0.1:8000, makes a
# demo game folder (with staged officer edits) and configuration under
# build/demo, then runs the command line: the addon listing, install of every
# addon, a pull, and a full sync tick (Battle.net, calendar and roster push,
# pull, class meta and news).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target korvane devsite make_demo_game >/dev/null

KORVANE=$ROOT/build/src/main/korvane
DEVSITE=$ROOT/build/tools/devsite
MAKE_GAME=$ROOT/build/tools/make_demo_game

# A fresh demo folder, kept after the run for a look at what was written.
demo="$ROOT/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
. "$ROOT/scripts/stand_in_site.sh"
trap kx_site_stop EXIT
kx_site_start "$DEVSITE" "$demo" ||
  { echo "The stand-in site could not start:" >&2; cat "$demo/devsite.err" >&2; exit 1; }
base_url=$KX_SITE_URL
echo "Stand-in site: $(head -n1 "$demo/devsite.out")"

GAME="$demo/World of Warcraft/_retail_"
"$MAKE_GAME" "$GAME" >/dev/null
echo "Demo game folder: $GAME"

# The demo account's session, as the window saves it after login.
cat >"$demo/config.json" <<JSON
{
  "base_url": "$base_url",
  "email": "$(kx_demo_value EMAIL)",
  "api_token": "$(kx_demo_value SESSION_TOKEN)",
  "payload_key": "$(kx_demo_value PAYLOAD_KEY)",
  "guild_id": 7,
  "is_officer": true,
  "bnet_linked": true,
  "wow_path": "$GAME",
  "expected_guild": "Alpha",
  "expected_realm": "Silvermoon"
}
JSON

run() {
  echo
  echo "\$ korvane $*"
  "$KORVANE" "$@" --config "$demo/config.json" || echo "(exit status $?)"
}
run addons
run install
run addons
run pull
DATA="$GAME/Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool_Data.lua"
echo
echo "First lines of $(basename "$DATA"):"
head -n 12 "$DATA"

# The officer's staged calendar and roster edits go out in the sync tick.
run sync
echo
echo "Staged request in SavedVariables after the sync:"
grep -n "pushRequestJson" "$GAME/WTF/Account/DEMOACCOUNT/SavedVariables/KorvaneGuildTool.lua" || true
