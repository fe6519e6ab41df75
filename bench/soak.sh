#!/usr/bin/env bash
# Soak: `korvane watch` at its shortest interval (30 s) against the stand-in
# site in its chaos mode (random 500s and HTML 502 pages, connections lost
# before and after the answer, slow answers, a 409 now and then, one 401),
# while a writer plays the game: every 4-10 s it saves SavedVariables with a
# new staged roster edit, carrying along its edits the data file does not
# show yet, 30 % of the saves in place (truncated, then written in two
# pieces), and now and then the officer logs out and back in (the next
# session keeps only what the file then holds).
#
# The watch ends only when asked to: a 401 is a failed tick like any other
# for the command line (the window's watch stops on it), so the soak needs
# no restart for it. Should the watch end anyway, it is counted and started
# again.
#
# Reports ticks, failed ticks, exits, resident memory at start and end,
# edits staged against edits the site holds (lost) and staged requests the
# site applied more than once (doubled), torn reads of the data file and of
# SavedVariables, and what the companion left in its temporary folder and in
# AddOns. Exits 1 when anything is lost, doubled, torn, left behind, or the
# watch ended on its own.
#
# Usage: bench/soak.sh [seconds of writing, default 1200] [build folder]
# (KX_SOAK_SEED picks the chaos; after the writing stops the watch gets up
# to 4 minutes to send the last edit.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-1200}
build=$(cd "${2:-$root/build}" && pwd)
seed=${KX_SOAK_SEED:-$((RANDOM * 32768 + RANDOM))}
korvane="$build/src/main/korvane"
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-soak.XXXXXX")
# shellcheck source=../scripts/stand_in_site.sh
. "$root/scripts/stand_in_site.sh"

supervisor=""
cleanup() {
  touch "$work/stop"
  if [ -s "$work/watch.pid" ]; then kill -TERM "$(cat "$work/watch.pid")" 2>/dev/null || true; fi
  if [ -n "$supervisor" ]; then wait "$supervisor" 2>/dev/null || true; fi
  kx_site_stop
  if [ -z "${KX_SOAK_KEEP:-}" ]; then rm -rf "$work"; else echo "soak: kept $work"; fi
}
trap cleanup EXIT

game="$work/game/_retail_"
sv="$game/WTF/Account/ACC/SavedVariables/KorvaneGuildTool.lua"
data="$game/Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool_Data.lua"
mkdir -p "$work/home" "$work/tmp" "$(dirname "$sv")" "$(dirname "$data")"
printf '## Interface: 110000\n## Title: Korvane Guild Tool\n## Version: 1.0.0\n' \
  >"$game/Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool.toc"
printf 'KorvaneGuildToolDB = {\n\t["lastScan"] = 0,\n}\n' >"$sv"

kx_site_start "$build/tools/devsite" "$work" --switch "chaos=$seed" --switch "chaos_log=$work/chaos.log" ||
  { echo "soak: the stand-in site did not start" >&2; exit 1; }

cat >"$work/config.json" <<JSON
{
  "base_url": "$KX_SITE_URL",
  "api_token": "$(kx_demo_value SESSION_TOKEN)",
  "payload_key": "$(kx_demo_value PAYLOAD_KEY)",
  "guild_id": 7,
  "is_officer": true,
  "wow_path": "$game",
  "expected_guild": "Alpha",
  "expected_realm": "Silvermoon",
  "pull_interval_seconds": 30,
  "ui_language": "en"
}
JSON

# The watch, started again should it ever end.
(
  while [ ! -e "$work/stop" ]; do
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp" \
      nice -n 5 "$korvane" watch --config "$work/config.json" >>"$work/watch.log" 2>&1 &
    echo $! >"$work/watch.pid"
    rc=0
    wait $! || rc=$?
    echo "$rc" >>"$work/exits"
    [ -e "$work/stop" ] && break
    echo "soak: the watch ended with status $rc; started again" >>"$work/watch.log"
    sleep 1
  done
) &
supervisor=$!

rss() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$(cat "$work/watch.pid")/status" 2>/dev/null || echo "?"; }
sleep 20
rss_start=$(rss)

python3 "$root/bench/soak_writer.py" "$sv" "$data" "$seconds" "$seed" "$work/writer.json"

# The last edit gets time to reach the site (the chaos goes on meanwhile).
view() { curl -s "http://127.0.0.1:$KX_SITE_PORT/devsite/roster/7"; }
for _ in $(seq 1 48); do
  if python3 - "$work/writer.json" <(view) <<'PY'; then break; fi
import json, sys
w = json.load(open(sys.argv[1])); v = json.load(open(sys.argv[2]))
have = {p.get('name') for p in v['players']}
sys.exit(0 if all('Soak%d' % e in have for e in w['staged']) else 1)
PY
  sleep 5
done
rss_end=$(rss)
touch "$work/stop"
kill -INT "$(cat "$work/watch.pid")" 2>/dev/null || true
for _ in $(seq 1 60); do kill -0 "$(cat "$work/watch.pid")" 2>/dev/null || break; sleep 0.5; done
wait "$supervisor" 2>/dev/null || true
supervisor=""
view >"$work/site.json"

python3 - "$work" "$seconds" "$seed" "$rss_start" "$rss_end" <<'PY'
import collections, json, os, sys
work, seconds, seed, rss_start, rss_end = sys.argv[1:6]
w = json.load(open(os.path.join(work, 'writer.json')))
v = json.load(open(os.path.join(work, 'site.json')))
log = open(os.path.join(work, 'watch.log'), encoding='utf-8', errors='replace').read().splitlines()
exits = [int(x) for x in open(os.path.join(work, 'exits')).read().split()] if os.path.exists(os.path.join(work, 'exits')) else []
chaos = collections.Counter(line.split()[1] for line in open(os.path.join(work, 'chaos.log'))) if os.path.exists(os.path.join(work, 'chaos.log')) else {}
have = {p.get('name') for p in v['players']}
lost = [e for e in w['staged'] if 'Soak%d' % e not in have]
applied = collections.Counter(x for x in v.get('accepted_writes', []) if x is not None)
doubled = sorted(k for k, n in applied.items() if n > 1)
# Each tick that reaches the roster says first which way it goes (English).
ticks = sum(1 for l in log if l.startswith(('Watch: pull', 'Watch: edits staged in-game',
                                           'Watch: the staged edits were already sent')))
errors = sum(1 for l in log if l.startswith('Watch error: '))
ended = exits[:-1] if exits else []
last = exits[-1] if exits else None
stopped = sum(1 for l in log if l == 'Stopped.')
tmp_left = sorted(os.listdir(os.path.join(work, 'tmp')))
addons = os.path.join(work, 'game', '_retail_', 'Interface', 'AddOns')
addons_left = sorted(os.path.relpath(os.path.join(d, f), addons) for d, _, fs in os.walk(addons) for f in fs
                     if not f.startswith('KorvaneGuildTool'))
sv_dir = os.path.join(work, 'game', '_retail_', 'WTF', 'Account', 'ACC', 'SavedVariables')
sv_left = sorted(f for f in os.listdir(sv_dir) if f != 'KorvaneGuildTool.lua')
s = w['stats']
print('soak: %s s of writing, chaos seed %s' % (seconds, seed))
print('  ticks %d, failed ticks logged %d, watch ended on its own %d time(s), last exit status %s (%s)'
      % (ticks, errors, len(ended), last, 'Stopped.' if stopped else 'no "Stopped."'))
print('  chaos: ' + ', '.join('%s %d' % kv for kv in sorted(chaos.items())))
print('  resident memory: %s kB at start, %s kB at end' % (rss_start, rss_end))
print('  edits staged %d in %d saves (%d in place, %d log-outs); edits the site holds %d; lost %d %s'
      % (len(w['staged']), len(w['writes']), s['in_place'], s['relogins'],
         len(w['staged']) - len(lost), len(lost), lost[:10]))
print('  site: %d accepted PUTs, revision %d; saves applied more than once %d %s'
      % (v['puts'], v['revision'], len(doubled), doubled[:10]))
print('  data file read %d times, torn %d; SavedVariables read %d times, torn %d'
      % (s['data_reads'], s['data_torn'], s['sv_reads'], s['sv_torn']))
print('  left in the temporary folder: %s; in AddOns besides the guild addon: %s; beside SavedVariables: %s'
      % (tmp_left or 'nothing', addons_left or 'nothing', sv_left or 'nothing'))
bad = lost or doubled or ended or last != 0 or s['data_torn'] or s['sv_torn'] or tmp_left or sv_left
print('soak: ' + ('FAILED' if bad else 'passed'))
sys.exit(1 if bad else 0)
PY
