#!/usr/bin/env bash
# The Windows window beside a one-label Qt 6 window cross-built with the same
# Qt, both under wine on one private X server, in one run: time to the first
# shown window and resident memory after IDLE seconds shown, with the ratio.
# Needs scripts/windows.sh build and deploy first (build-win/dist, and Qt for
# mingw in the per-user cache).
# Usage: bench/window_wine.sh [idle seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
idle=${1:-60}
OUT=$ROOT/build-win
DIST=$OUT/dist
HOST=x86_64-w64-mingw32
QTDIR=${KX_WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane/win-deps}/qt
[ -f "$DIST/korvane.exe" ] || { echo "no $DIST/korvane.exe: run scripts/windows.sh build and deploy first" >&2; exit 1; }
[ -f "$QTDIR/.complete" ] || { echo "no Qt for mingw in $QTDIR" >&2; exit 1; }
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

# The floor, beside the window's own Qt DLLs and plugins so both load the same.
floor_dir=$OUT/bench-floor
rm -rf "$floor_dir" && cp -r "$DIST" "$floor_dir"
$HOST-g++-posix -std=c++20 -O2 -o "$floor_dir/one_label.exe" "$ROOT/bench/one_label.cpp" \
  -I"$QTDIR/include" -I"$QTDIR/include/QtWidgets" -I"$QTDIR/include/QtGui" -I"$QTDIR/include/QtCore" \
  -L"$QTDIR/lib" -lQt6Widgets -lQt6Gui -lQt6Core -mwindows -Wno-attributes

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
xpid=""
cleanup() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
DISPLAY= "$wine" wineboot --init >/dev/null 2>&1 || true
"$(dirname "$wine")/wineserver" -w 2>/dev/null || true
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# A first run of each program warms wine's own start-up (its services), so
# neither is measured with it.
(cd "$floor_dir" && timeout 20 "$wine" one_label.exe >/dev/null 2>&1 &)
sleep 15
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
sleep 1
DISPLAY= "$wine" wineboot >/dev/null 2>&1 || true

# Starts $2 from $1, prints "<pid> <ms to its first visible window titled $3>".
start_timed() {
  local dir=$1 exe=$2 title=$3 t0 win="" pid=""
  t0=$(date +%s%N)
  (cd "$dir" && exec "$wine" "$exe" >/dev/null 2>&1) &
  for _ in $(seq 1 1200); do
    win=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || { echo "no window '$title' from $exe" >&2; exit 1; }
  local t1
  t1=$(date +%s%N)
  # wine's own loader shares the name: the program is the one with a real
  # resident size. (A test that fails in the loop must not end the pipeline.)
  pid=$(pgrep -f "$exe" | while read -r p; do
    if [ "$(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)" -gt 10000 ]; then echo "$p"; fi
  done | head -n1) || true
  [ -n "$pid" ] || { echo "no process of $exe with a window" >&2; exit 1; }
  echo "$pid $(((t1 - t0) / 1000000))"
}
started=$(start_timed "$DIST" korvane.exe '^Korvane') || exit 1
read -r ours ours_ms <<<"$started"
started=$(start_timed "$floor_dir" one_label.exe '^one_label') || exit 1
read -r floor floor_ms <<<"$started"
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
a0=$(ticks "$ours"); b0=$(ticks "$floor")
sleep "$idle"
a1=$(ticks "$ours"); b1=$(ticks "$floor")
ra=$(rss "$ours"); rb=$(rss "$floor")
echo "korvane.exe under wine (shown):   ${ra} KiB resident, first window in ${ours_ms} ms, $((a1 - a0)) CPU ticks in ${idle}s idle"
echo "one-label Qt 6 window under wine: ${rb} KiB resident, first window in ${floor_ms} ms, $((b1 - b0)) CPU ticks in ${idle}s idle"
awk -v a="$ra" -v b="$rb" 'BEGIN { printf "memory ratio: %.2fx (target 1.2x)\n", a / b }'
awk -v a="$ours_ms" -v b="$floor_ms" 'BEGIN { printf "start-up ratio: %.2fx\n", a / b }'
