# Sourced by the scripts that run the companion against the stand-in site
# (scripts/demo.sh, bench/startup.sh).
#
# kx_site_start DEVSITE DIR [devsite options...]: starts the site on
# 127.0.0.1:8000, the port the companion keeps on plain HTTP, or, when that
# port is taken, on a free port behind an address that stays plain. Its
# output goes to DIR/devsite.out and DIR/devsite.err. Sets KX_SITE_PID,
# KX_SITE_PORT and KX_SITE_URL (the base_url to configure); returns 1 when it
# cannot start. kx_site_stop stops it. kx_demo_value NAME reads a demo
# account value from tools/devsite/demo.hpp.
KX_SITE_PID=""
KX_SITE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

kx_site_try() {
  local devsite=$1 dir=$2 port=$3
  shift 3
  "$devsite" --port "$port" "$@" >"$dir/devsite.out" 2>"$dir/devsite.err" &
  KX_SITE_PID=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on' "$dir/devsite.out" 2>/dev/null && return 0
    kill -0 "$KX_SITE_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill "$KX_SITE_PID" 2>/dev/null || true
  wait "$KX_SITE_PID" 2>/dev/null || true
  KX_SITE_PID=""
  return 1
}

kx_site_start() {
  local devsite=$1 dir=$2
  shift 2
  if kx_site_try "$devsite" "$dir" 8000 "$@"; then
    KX_SITE_PORT=8000
    KX_SITE_URL="http://127.0.0.1:8000"
    return 0
  fi
  kx_site_try "$devsite" "$dir" 0 "$@" || return 1
  KX_SITE_PORT=$(sed -n 's/^listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/devsite.out")
  KX_SITE_URL="http://kx:8000@127.0.0.1:$KX_SITE_PORT"
}

kx_site_stop() {
  if [ -n "$KX_SITE_PID" ]; then
    kill "$KX_SITE_PID" 2>/dev/null || true
    wait "$KX_SITE_PID" 2>/dev/null || true
    KX_SITE_PID=""
  fi
}

kx_demo_value() { sed -n "s/.*$1 = \"\\([^\"]*\\)\".*/\\1/p" "$KX_SITE_ROOT/tools/devsite/demo.hpp" | head -n1; }
