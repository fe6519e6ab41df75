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
. "$root/scripts/stand_in_site.sh"
cleanup() {
  kx_site_stop
  rm -rf "$work"
}
trap cleanup EXIT
kx_site_start "$devsite" "$work" --data-dir "$work/site" || { cat "$work/devsite.err" >&2; exit 1; }
port=$KX_SITE_PORT
base_url=$KX_SITE_URL

token=$(kx_demo_value SESSION_TOKEN)
game="$work/World of Warcraft/_retail_"
"$make_game" "$game" >/dev/null
cat >"$work/config.json" <<JSON
{
  "base_url": "$base_url",
  "email": "$(kx_demo_value EMAIL)",
  "api_token": "$token",
  "payload_key": "$(kx_demo_value PAYLOAD_KEY)",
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

# The pull flushes its two files to disk (the data file and the ETag cache),
# which curl writing to /dev/null never does: the same pull with the flush
# made a no-op shows what start-up and the rest cost.
nosync_cmd=()
if command -v cc >/dev/null 2>&1; then
  printf 'int fsync(int fd) { (void)fd; return 0; }\nint fdatasync(int fd) { (void)fd; return 0; }\n' >"$work/nosync.c"
  cc -shared -fPIC -O2 -o "$work/nosync.so" "$work/nosync.c"
  nosync_cmd=(env LD_PRELOAD="$work/nosync.so" "${pull_cmd[@]}")
  curl_get_env_cmd=(env "${curl_get_cmd[@]}")
fi

help_us=$(mean_us "${help_cmd[@]}")
curl_version_us=$(mean_us "${curl_version_cmd[@]}")
pull_us=$(mean_us "${pull_cmd[@]}")
curl_get_us=$(mean_us "${curl_get_cmd[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-28s %8d us\n' "korvane --help" "$help_us" "curl --version" "$curl_version_us" \
  "korvane pull" "$pull_us" "curl GET roster" "$curl_get_us"
echo "--help / curl --version: $(ratio "$help_us" "$curl_version_us") (target 1.3)"
echo "pull / curl GET: $(ratio "$pull_us" "$curl_get_us") (target 1.5)"
if ((${#nosync_cmd[@]})); then
  nosync_us=$(mean_us "${nosync_cmd[@]}")
  curl_env_us=$(mean_us "${curl_get_env_cmd[@]}")
  printf '%-28s %8d us\n' "korvane pull, no flush" "$nosync_us" "curl GET roster (via env)" "$curl_env_us"
  echo "pull without disk flushes / curl GET: $(ratio "$nosync_us" "$curl_env_us")"
fi
