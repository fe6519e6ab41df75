#!/usr/bin/env bash
# Soak of the window, left in the tray as players leave it: `korvane
# --autostart` (as the login entry starts it) on a private X server with a
# system tray (Xvfb and trayer), watch kept on at its shortest interval
# (30 s), against the stand-in site in its chaos mode while the writer of
# bench/soak.sh plays the game. The chaos goes without its one 401: the
# window's watch rightly ends the session on it, and nobody would log in
# again during the soak.
#
# Samples the window's resident memory and CPU time from /proc every 10 s,
# and every minute its state report (`kill -USR1`: the log pane's line
# count, watch cycles, objects). After the writing it waits for the last
# edit to reach the site, then measures the CPU the window uses between
# watch ticks, and quits it from the tray menu (a right click on the tray
# icon, then Exit).
#
# Reports edits staged against edits the site holds (lost) and staged
# requests applied more than once (doubled), the window's exits before Quit
# (crashes), memory at 5 minutes and at the end with its slope after the
# first 5 minutes (all of it, the program's own and what it read from files:
# code paths run for the first time page in more of the libraries, which the
# kernel may drop again, so only the program's own counts against the limit), the log pane's line count over time against its cap, CPU
# ticks between watch ticks, how long Quit took and what it left running,
# torn reads of the data file and SavedVariables, and what the window left
# in its temporary folder and in AddOns. Exits 1 when anything is lost,
# doubled, torn or left behind, the window crashed, the log outgrew its cap,
# its own memory grew by more than 1 MB an hour, the window used CPU between ticks,
# or Quit took over 2 s.
#
# Usage: bench/soak_window.sh [seconds of writing, default 1800] [build folder]
# Needs Xvfb, trayer and xdotool (scripts/setup.sh installs them). KX_SOAK_SEED
# picks the chaos; KX_SOAK_KEEP=1 keeps the work folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-1800}
build=$(cd "${2:-$root/build}" && pwd)
seed=${KX_SOAK_SEED:-$((RANDOM * 32768 + RANDOM))}
korvane="$build/src/main/korvane"
for tool in Xvfb trayer xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$korvane" ] && [ -x "$build/tools/devsite" ] || { echo "soak: build korvane, korvane_window and devsite first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-soak-window.XXXXXX")
# shellcheck source=../scripts/stand_in_site.sh
. "$root/scripts/stand_in_site.sh"

x_pids=""
supervisor=""
sampler=""
cleanup() {
  touch "$work/stop"
  if [ -n "$sampler" ]; then kill "$sampler" 2>/dev/null || true; fi
  if [ -s "$work/window.pid" ]; then kill -TERM "$(cat "$work/window.pid")" 2>/dev/null || true; fi
  if [ -n "$supervisor" ]; then wait "$supervisor" 2>/dev/null || true; fi
  kx_site_stop
  for p in $x_pids; do kill "$p" 2>/dev/null || true; done
  if [ -z "${KX_SOAK_KEEP:-}" ]; then rm -rf "$work"; else echo "soak: kept $work"; fi
}
trap cleanup EXIT
now() { date +%s.%N; }

# A private X server (the first free display) with a system tray.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
x_pids="$!"
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "soak: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
trayer --edge top --align left --widthtype request --expand false --iconspacing 4 >"$work/trayer.log" 2>&1 &
x_pids="$! $x_pids"
for _ in $(seq 1 50); do xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.1; done

game="$work/game/_retail_"
sv="$game/WTF/Account/ACC/SavedVariables/KorvaneGuildTool.lua"
data="$game/Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool_Data.lua"
home="$work/home"
cfg_dir="$home/.config/Korvane/Client"
mkdir -p "$home" "$cfg_dir" "$work/tmp" "$(dirname "$sv")" "$(dirname "$data")"
mkdir -m 700 "$work/run"
# The guild addon at the site's version: the start-up check finds nothing to update.
printf '## Interface: 110100\n## Title: Korvane Guild Tool\n## Version: 3.2.1\n' \
  >"$game/Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool.toc"
printf 'KorvaneGuildToolDB = {\n\t["lastScan"] = 0,\n}\n' >"$sv"

kx_site_start "$build/tools/devsite" "$work" --switch "chaos=$seed" --switch "chaos_log=$work/chaos.log" \
  --switch chaos_401=0 || { echo "soak: the stand-in site did not start" >&2; exit 1; }

# As the window saves it, with the keep-watch box ticked.
cat >"$cfg_dir/config.json" <<JSON
{
  "base_url": "$KX_SITE_URL",
  "email": "$(kx_demo_value EMAIL)",
  "api_token": "$(kx_demo_value SESSION_TOKEN)",
  "payload_key": "$(kx_demo_value PAYLOAD_KEY)",
  "guild_id": 7,
  "is_officer": true,
  "wow_path": "$game",
  "expected_guild": "Alpha",
  "expected_realm": "Silvermoon",
  "pull_interval_seconds": 30,
  "start_watch_on_launch": true,
  "ui_language": "en"
}
JSON

# The window, in a session of its own (so whatever it leaves running can be
# found by its process group), started again should it ever end before Quit.
(
  while [ ! -e "$work/stop" ]; do
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/run" \
      TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb setsid "$korvane" --autostart >>"$work/window.out" 2>>"$work/window.err" &
    echo $! >"$work/window.pid"
    rc=0
    wait $! || rc=$?
    echo "$rc" >>"$work/exits"
    [ -e "$work/stop" ] && break
    echo "soak: the window ended with status $rc; started again" >>"$work/window.err"
    sleep 1
  done
) &
supervisor=$!
sleep 1
pid() { cat "$work/window.pid"; }

# The window's state report: asks for one and prints the line it writes.
state() {
  local before after
  before=$(grep -c '^korvane-state' "$work/window.err" 2>/dev/null || true)
  kill -USR1 "$(pid)" 2>/dev/null || return 1
  for _ in $(seq 1 40); do
    after=$(grep -c '^korvane-state' "$work/window.err" 2>/dev/null || true)
    [ "${after:-0}" -gt "${before:-0}" ] && { grep '^korvane-state' "$work/window.err" | tail -n1; return 0; }
    sleep 0.05
  done
  return 1
}
field() { sed -n "s/.* $1=\\(-\\{0,1\\}[0-9]*\\).*/\\1/p"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$(pid)/stat" 2>/dev/null || echo "?"; }

start=$(now)
# Samples: seconds since start, resident kB, CPU ticks, threads, every sixth
# sample the log pane's lines, cycles started and objects, then the resident
# kB that are the program's own (heap, stacks) and those read from files.
(
  n=0
  while [ ! -e "$work/stop-sampling" ]; do
    t=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }')
    p=$(pid)
    rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$p/status" 2>/dev/null || echo "?")
    threads=$(sed -n 's/^Threads:[[:space:]]*\([0-9]*\)/\1/p' "/proc/$p/status" 2>/dev/null || echo "?")
    anon=$(sed -n 's/^RssAnon:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$p/status" 2>/dev/null || echo "?")
    file=$(sed -n 's/^RssFile:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$p/status" 2>/dev/null || echo "?")
    lines="" cycles="" objects=""
    if [ $((n % 6)) -eq 0 ] && line=$(state); then
      lines=$(field log_lines <<<"$line")
      cycles=$(field cycles <<<"$line")
      objects=$(field objects <<<"$line")
    fi
    echo "$t ${rss:-?} $(cpu_ticks) ${threads:-?} ${lines:--} ${cycles:--} ${objects:--} ${anon:-?} ${file:-?}" >>"$work/samples"
    n=$((n + 1))
    sleep 10
  done
) &
sampler=$!

# The game, played while the window watches.
sleep 20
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
touch "$work/stop-sampling"
wait "$sampler" 2>/dev/null || true
sampler=""

# CPU between watch ticks: from just after a cycle has ended to just before
# the next tick, with nothing asked of the window meanwhile; a gap counts
# only when no cycle started within it.
gaps=0
for _ in $(seq 1 60); do
  [ "$gaps" -ge 4 ] && break
  asked=$(now)
  line=$(state) || break
  busy=$(field busy <<<"$line")
  next=$(field next_tick_ms <<<"$line")
  cycles=$(field cycles <<<"$line")
  if [ "$busy" != 0 ] || [ "${next:--1}" -lt 10000 ]; then
    sleep 2
    continue
  fi
  # The tick cannot come sooner than `next` after the request (starting
  # processes on a busy machine takes its time): stop 2.5 s short of that.
  sleep 0.5
  c0=$(cpu_ticks) t0=$(now)
  sleep "$(awk -v a="$asked" -v ms="$next" -v t="$(now)" 'BEGIN { s = a + ms / 1000 - 2.5 - t; printf "%.2f", (s > 0 ? s : 0) }')"
  c1=$(cpu_ticks) t1=$(now)
  line=$(state) || break
  if [ "$(field cycles <<<"$line")" = "$cycles" ]; then
    echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') $((c1 - c0))" >>"$work/idle"
    gaps=$((gaps + 1))
  fi
  sleep 3
done

# Quit from the tray: a right click on the icon, then Exit, the menu's last item.
view >"$work/site.json"
p=$(pid)
touch "$work/stop"
kids_before=$(pgrep -g "$p" | grep -vx "$p" | tr '\n' ' ' || true)
# The icon is the window's only one in sight while it sits in the tray; the
# menu is the next to show.
icon=$(xdotool search --onlyvisible --classname korvane 2>/dev/null | head -n1 || true)
quit_ms="?"
if [ -n "$icon" ]; then
  xdotool mousemove --window "$icon" 4 4 click 3
  menu=""
  for _ in $(seq 1 50); do
    menu=$(xdotool search --onlyvisible --classname korvane 2>/dev/null | grep -vx "$icon" | head -n1 || true)
    [ -n "$menu" ] && break
    sleep 0.1
  done
  if [ -n "$menu" ]; then
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    # Two items of equal height: Maximize, then Exit.
    xdotool mousemove --window "$menu" $((WIDTH / 2)) $((HEIGHT * 3 / 4))
    sleep 0.3
    t0=$(now)
    xdotool click 1
    for _ in $(seq 1 500); do kill -0 "$p" 2>/dev/null || break; sleep 0.01; done
    if ! kill -0 "$p" 2>/dev/null; then
      quit_ms=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.0f", (b - a) * 1000 }')
    fi
  fi
fi
sleep 0.5
left=$(pgrep -g "$p" | tr '\n' ' ' || true)
if kill -0 "$p" 2>/dev/null; then
  echo "soak: the window did not quit from the tray; ended with TERM" >>"$work/window.err"
  kill -TERM "$p" 2>/dev/null || true
fi
wait "$supervisor" 2>/dev/null || true
supervisor=""
cap=$(sed -n 's/.*LOG_MAX_LINES = \([0-9]*\).*/\1/p' "$root/src/gui/log_pane.hpp")

python3 - "$work" "$seconds" "$seed" "${quit_ms}" "${kids_before:-}" "${left:-}" "${cap:-0}" <<'PY'
import collections, json, os, sys
work, seconds, seed, quit_ms, kids_before, left, cap = sys.argv[1:8]
cap = int(cap or 0)
path = lambda *p: os.path.join(work, *p)
w = json.load(open(path('writer.json')))
v = json.load(open(path('site.json')))
exits = [int(x) for x in open(path('exits')).read().split()] if os.path.exists(path('exits')) else []
chaos = collections.Counter(l.split()[1] for l in open(path('chaos.log'))) if os.path.exists(path('chaos.log')) else {}
err = open(path('window.err'), encoding='utf-8', errors='replace').read().splitlines()
states = [l for l in err if l.startswith('korvane-state')]
other = [l for l in err if not l.startswith('korvane-state')]
have = {p.get('name') for p in v['players']}
lost = [e for e in w['staged'] if 'Soak%d' % e not in have]
applied = collections.Counter(x for x in v.get('accepted_writes', []) if x is not None)
doubled = sorted(k for k, n in applied.items() if n > 1)
crashes = exits[:-1] + ([exits[-1]] if exits and exits[-1] != 0 else [])

samples = []
for l in open(path('samples')):
    t, rss, cpu, threads, lines, cycles, objects, anon, mapped = l.split()
    samples.append((int(t), rss, cpu, threads, lines, cycles, objects, anon, mapped))
def series(i):
    return [(s[0], int(s[i]) / 1024) for s in samples if s[i] != '?']
def at(mem, sec):
    return min(mem, key=lambda x: abs(x[0] - sec))[1] if mem else 0
def slope_of(mem):
    # Least squares over the samples after the first 5 minutes, in MB an hour.
    after = [(t, m) for t, m in mem if t >= 300]
    if len(after) < 3:
        return 0.0
    n = len(after)
    mt = sum(t for t, _ in after) / n
    mm = sum(m for _, m in after) / n
    den = sum((t - mt) ** 2 for t, _ in after)
    return sum((t - mt) * (m - mm) for t, m in after) / den * 3600 if den else 0.0
mem, anon, mapped = series(1), series(7), series(8)
slope, anon_slope, mapped_slope = slope_of(mem), slope_of(anon), slope_of(mapped)
log_points = [(s[0], int(s[4])) for s in samples if s[4] not in ('-', '')]
obj_points = [(s[0], int(s[6])) for s in samples if s[6] not in ('-', '')]
def state_field(line, name):
    for part in line.split():
        if part.startswith(name + '='):
            return int(part.split('=', 1)[1])
    return 0
cycles = max((state_field(l, 'cycles') for l in states), default=0)
end_lines = state_field(states[-1], 'log_lines') if states else 0
threads = [int(x[3]) for x in samples if x[3] != '?']
idle = [l.split() for l in open(path('idle'))] if os.path.exists(path('idle')) else []
idle_ticks = sum(int(c) for _, c in idle)
def every(points, step=300):
    # The sample nearest each 5-minute mark, and the last one.
    if not points:
        return 'none'
    marks = sorted({min(points, key=lambda p: abs(p[0] - m)) for m in range(0, points[-1][0] + 1, step)}
                   | {points[-1]})
    return ', '.join('%d min %d' % (t // 60, x) for t, x in marks)
max_lines = max([x for _, x in log_points] + [end_lines])
bounded = cap > 0 and max_lines <= cap
tmp_left = sorted(os.listdir(path('tmp')))
addons = path('game', '_retail_', 'Interface', 'AddOns')
addons_left = sorted(os.path.relpath(os.path.join(d, f), addons) for d, _, fs in os.walk(addons) for f in fs
                     if not f.startswith('KorvaneGuildTool'))
sv_dir = path('game', '_retail_', 'WTF', 'Account', 'ACC', 'SavedVariables')
sv_left = sorted(f for f in os.listdir(sv_dir) if f != 'KorvaneGuildTool.lua')
s = w['stats']
quit_ok = quit_ms != '?' and int(quit_ms) <= 2000 and not left.strip() and exits and exits[-1] == 0
print('soak of the window: %s s of writing, chaos seed %s, %d watch cycles' % (seconds, seed, cycles))
print('  chaos: ' + ', '.join('%s %d' % kv for kv in sorted(chaos.items())))
print('  edits staged %d in %d saves (%d in place, %d log-outs); received by the site %d; lost %d %s'
      % (len(w['staged']), len(w['writes']), s['in_place'], s['relogins'],
         len(w['staged']) - len(lost), len(lost), lost[:10]))
print('  site: %d accepted PUTs, revision %d; saves applied more than once %d %s'
      % (v['puts'], v['revision'], len(doubled), doubled[:10]))
print('  crashes (exits before Quit) %d %s' % (len(crashes), crashes[:5]))
for name, m, sl in (('resident memory', mem, slope), ('  of it the program\'s own (heap, stacks)', anon, anon_slope),
                    ('  of it read from files (code, fonts)', mapped, mapped_slope)):
    print('  %s: %.1f MB at start, %.1f MB at 5 min, %.1f MB at the end (%d min); slope after 5 min %+.2f MB/hour'
          % (name, m[0][1] if m else 0, at(m, 300), m[-1][1] if m else 0, (m[-1][0] if m else 0) // 60, sl))
print('  threads: %d to %d' % (min(threads, default=0), max(threads, default=0)))
print('  log pane lines: %s, %d after the drain (cap %d, %s)'
      % (every(log_points), end_lines, cap, 'bounded' if bounded else 'NOT bounded'))
print('  objects under the window: %s' % every(obj_points))
print('  CPU ticks between watch ticks: %d in %d gaps (%s)'
      % (idle_ticks, len(idle), ', '.join('%s s: %s' % (a, b) for a, b in idle)))
print('  quit from the tray: %s ms, exit status %s; running in its group before Quit: %s; after: %s'
      % (quit_ms, exits[-1] if exits else '?', kids_before.strip() or 'nothing', left.strip() or 'nothing'))
print('  data file read %d times, torn %d; SavedVariables read %d times, torn %d'
      % (s['data_reads'], s['data_torn'], s['sv_reads'], s['sv_torn']))
print('  left in the temporary folder: %s; in AddOns besides the guild addon: %s; beside SavedVariables: %s'
      % (tmp_left or 'nothing', addons_left or 'nothing', sv_left or 'nothing'))
if other:
    print('  the window wrote %d other line(s) on standard error, first: %s' % (len(other), other[:3]))
bad = (lost or doubled or crashes or s['data_torn'] or s['sv_torn'] or tmp_left or sv_left or not bounded
       or anon_slope > 1.0 or idle_ticks or not idle or not quit_ok)
print('soak of the window: ' + ('FAILED' if bad else 'passed'))
sys.exit(1 if bad else 0)
PY
