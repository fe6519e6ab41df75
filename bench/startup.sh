#!/usr/bin/env bash
# Start-up of the command line beside its floor, in one run: `korvane --help`
# against `curl --version`, and `korvane pull` against the stand-in site
# against a raw `curl` of the same roster URL with the same bearer. Prints
# the two ratios (targets: 1.0 and 1.3) and the shared libraries each
# program loads. Uses hyperfine when present, else a timed loop; the two
# sides of each pair are timed in alternating rounds.
# Usage: bench/startup.sh [build folder] [runs] [rounds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-200}
rounds=${3:-5}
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

help_cmd=$(printf '%q ' "$korvane" --help)
curl_version_cmd="curl --version"
pull_cmd=$(printf '%q ' "$korvane" pull --config "$work/config.json")
curl_get_cmd=$(printf '%q ' curl -fsS -o /dev/null -H "Authorization: Bearer $token" "$url")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Times two commands (shell words) in alternating rounds, so that load coming
# and going on the machine falls on both alike. Prints the median over the
# rounds of each one's median run time, in microseconds: "A B".
pair_us() {
  local per=$(((runs + rounds - 1) / rounds)) a=() b=() t0 t1 t2 i
  for _ in $(seq 1 "$rounds"); do
    if command -v hyperfine >/dev/null 2>&1; then
      hyperfine -N --warmup 3 --runs "$per" --style none --export-json "$work/h.json" "$1" "$2" >/dev/null 2>&1
      mapfile -t m < <(sed -n 's/.*"median": *\([0-9.e+-]*\).*/\1/p' "$work/h.json" |
        awk '{ printf "%d\n", $1 * 1000000 }')
      a+=("${m[0]}")
      b+=("${m[1]}")
    else
      local ta=() tb=()
      for ((i = 0; i < per; i++)); do
        t0=$EPOCHREALTIME
        eval "$1" >/dev/null 2>&1
        t1=$EPOCHREALTIME
        eval "$2" >/dev/null 2>&1
        t2=$EPOCHREALTIME
        ta+=("$(awk -v x="$t0" -v y="$t1" 'BEGIN { printf "%d", (y - x) * 1000000 }')")
        tb+=("$(awk -v x="$t1" -v y="$t2" 'BEGIN { printf "%d", (y - x) * 1000000 }')")
      done
      a+=("$(printf '%s\n' "${ta[@]}" | median)")
      b+=("$(printf '%s\n' "${tb[@]}" | median)")
    fi
  done
  echo "$(printf '%s\n' "${a[@]}" | median) $(printf '%s\n' "${b[@]}" | median)"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Prints both times and their ratio: label_a command_a label_b command_b target.
compare() {
  local t
  read -r -a t < <(pair_us "$2" "$4")
  printf '%-34s %8d us\n' "$1" "${t[0]}" "$3" "${t[1]}"
  echo "  ratio: $(ratio "${t[0]}" "${t[1]}")${5:+ (target $5)}"
}

libs() { ldd "$1" | grep -c '=>' || true; }
echo "shared libraries: korvane $(libs "$korvane"), curl $(libs "$(command -v curl)")"
echo "runs: $runs in $rounds alternating rounds$(command -v hyperfine >/dev/null 2>&1 && echo ', hyperfine')"
compare "korvane --help" "$help_cmd" "curl --version" "$curl_version_cmd" 1.0
compare "korvane pull" "$pull_cmd" "curl GET of the same URL" "$curl_get_cmd" 1.3

# The pull flushes its two files to disk (the data file and the ETag cache),
# which curl writing to /dev/null never does: the same pull with the flush
# made a no-op shows what start-up and the rest cost.
if command -v cc >/dev/null 2>&1; then
  printf 'int fsync(int fd) { (void)fd; return 0; }\nint fdatasync(int fd) { (void)fd; return 0; }\n' >"$work/nosync.c"
  cc -shared -fPIC -O2 -o "$work/nosync.so" "$work/nosync.c"
  compare "korvane pull, flushes skipped" "env LD_PRELOAD=$(printf '%q' "$work/nosync.so") $pull_cmd" \
    "curl GET (through env as well)" "env $curl_get_cmd"
fi
