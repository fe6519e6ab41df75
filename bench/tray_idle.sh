#!/bin/sh
# The window idle in the tray beside a one-label Qt 6 window, in one run:
# resident memory of each after start-up settles, their ratio, and the CPU
# time each uses over the next IDLE seconds (should be none). Runs both on a
# private Xvfb display with trayer as the system tray.
# Usage: bench/tray_idle.sh [build folder] [idle seconds]
set -eu
build=$(cd "${1:-build}" && pwd)
idle=${2:-10}
work=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
display=":$((90 + $$ % 100))"
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
pids="$pids $!"
export DISPLAY="$display"
sleep 1
trayer --edge top >/dev/null 2>&1 &
pids="$pids $!"
sleep 1
HOME="$work" XDG_RUNTIME_DIR="$work" "$build/src/main/korvane" --autostart >/dev/null 2>&1 &
ours=$!
pids="$pids $ours"
XDG_RUNTIME_DIR="$work" "$build/bench/one_label" >/dev/null 2>&1 &
floor=$!
pids="$pids $floor"
sleep 8
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
a0=$(ticks "$ours"); b0=$(ticks "$floor")
sleep "$idle"
a1=$(ticks "$ours"); b1=$(ticks "$floor")
ra=$(rss "$ours"); rb=$(rss "$floor")
echo "korvane --autostart (in the tray): ${ra} KiB resident, $((a1 - a0)) CPU ticks in ${idle}s"
echo "one-label Qt 6 window:             ${rb} KiB resident, $((b1 - b0)) CPU ticks in ${idle}s"
awk -v a="$ra" -v b="$rb" 'BEGIN { printf "ratio: %.2fx (target 1.2x)\n", a / b }'
