#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the core's sources for this system;
# extra arguments go to clang-tidy (e.g. --fix). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy: clang-tidy not found (scripts/setup.sh installs it)" >&2
  exit 1
fi
# The compile commands of the build folder, configured when missing.
[ -f build/compile_commands.json ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
other=win
case "$(uname -s)" in MINGW* | MSYS* | CYGWIN*) other=posix ;; esac
mapfile -t files < <(git ls-files 'src/core/*.cpp' | grep -v "_${other}\.cpp$")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet "$@" >"$log" 2>/dev/null || true
if grep -q "warning:\|error:" "$log"; then
  grep -A3 "warning:\|error:" "$log"
  echo "tidy: $(grep -c 'warning:\|error:' "$log") findings" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files, no findings"
