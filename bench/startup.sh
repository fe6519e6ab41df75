#!/usr/bin/env bash
# Start-up of the command line beside its floor, in one run: `korvane --help`
# against `curl --version`, and `korvane pull` against the stand-in site
# against a raw `curl` of the same roster URL with the same bearer. Prints
# the two ratios (targets: 1.3 and 1.5) and the shared libraries each
# program loads. Uses hyperfine when present, else a timed loop.
# Usage: bench/startup.sh [build folder] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-200}
korvane=$build/src/main/korvane
devsite=$build/tools/devsite
make_game=$build/tools/make_demo_game
root=$(cd "$(dirname "$0")/.." && pwd)
for f in "$korvane" "$devsite" "$make_game"; do
  [ -x "$f" ] || { echo "missing $f (build korvane, devsite and make_demo_game first)" >&2; exit 1; }
done

work=$(mktemp -d)
# The program's data folder (sync lock, key file) is the run's own.
export HOME=$work
site_pid=""
cleanup() {
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_site() {
  "$devsite" --port "$1" --data-dir "$work/site" >"$work/site.out" 2>"$work/site.err" &
  site_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on' "$work/site.out" 2>/dev/null && return 0
    kill -0 "$site_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
# Plain HTTP is kept on port 8000 only (or behind an address naming it).
if start_site 8000; then
  port=8000
  base_url="http://127.0.0.1:8000"
else
  site_pid=""
  start_site 0 || { cat "$work/site.err" >&2; exit 1; }
  port=$(sed -n 's/^listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/site.out")
  base_url="http://kx:8000@127.0.0.1:$port"
fi

demo_value() { sed -n "s/.*$1 = \"\\([^\"]*\\)\".*/\\1/p" "$root/tools/devsite/demo.hpp" | head -n1; }
token=$(demo_value SESSION_TOKEN)
game="$work/World of Warcraft/_retail_"
"$make_game" "$game" >/dev/null
cat >"$work/config.json" <<JSON
{
  "base_url": "$base_url",
  "email": "$(demo_value EMAIL)",
  "api_token": "$token",
  "payload_key": "$(demo_value PAYLOAD_KEY)",
  "guild_id": 7,
  "is_officer": true,
  "wow_path": "$game",
  "expected_guild": "Alpha",
  "expected_realm": "Silvermoon"
}
JSON
url="http://127.0.0.1:$port/api/v1/companion/guild/7/kx/roster?format=lua"
# Both must succeed before they are timed.
"$korvane" pull --config "$work/config.json" >/dev/null
curl -fsS -o /dev/null -H "Authorization: Bearer $token" "$url"

help_cmd=("$korvane" --help)
curl_version_cmd=(curl --version)
pull_cmd=("$korvane" pull --config "$work/config.json")
curl_get_cmd=(curl -fsS -o /dev/null -H "Authorization: Bearer $token" "$url")

# Mean wall time of one run, in microseconds.
mean_us() {
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --warmup 20 --runs "$runs" --style none --export-json "$work/h.json" \
      "$(printf '%q ' "$@")" >/dev/null 2>&1
    sed -n 's/.*"mean": *\([0-9.e+-]*\).*/\1/p' "$work/h.json" | head -n1 |
      awk '{ printf "%d\n", $1 * 1000000 }'
  else
    for _ in $(seq 1 20); do "$@" >/dev/null 2>&1; done
    local start end
    start=$(date +%s%N)
    for _ in $(seq 1 "$runs"); do "$@" >/dev/null 2>&1; done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000))
  fi
}

libs() { ldd "$1" | grep -c '=>' || true; }
echo "shared libraries: korvane $(libs "$korvane"), curl $(libs "$(command -v curl)")"

help_us=$(mean_us "${help_cmd[@]}")
curl_version_us=$(mean_us "${curl_version_cmd[@]}")
pull_us=$(mean_us "${pull_cmd[@]}")
curl_get_us=$(mean_us "${curl_get_cmd[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-28s %8d us\n' "korvane --help" "$help_us" "curl --version" "$curl_version_us" \
  "korvane pull" "$pull_us" "curl GET roster" "$curl_get_us"
echo "--help / curl --version: $(ratio "$help_us" "$curl_version_us") (target 1.3)"
echo "pull / curl GET: $(ratio "$pull_us" "$curl_get_us") (target 1.5)"
