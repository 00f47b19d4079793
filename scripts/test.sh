#!/bin/bash
# Builds everything and runs every test under Wine; exits non-zero when
# anything fails. Usage: scripts/test.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/setup.sh" "$build"

prefix=$build/wineprefix
xvfb_pid=""
cleanup() {
  # Wine's server and helpers, and Xvfb, would otherwise keep our output
  # pipe open after we exit.
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The display for the Direct3D tests; Xvfb picks a free number itself.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
display=":$(head -n1 "$display_file")"
rm -f "$display_file"
export DISPLAY=$display

# Create the prefix before any test program starts.
"$root/cmake/wine-run.sh" "$prefix" cmd /c exit >/dev/null 2>&1 || true
# Keep Wine's server and its service processes up for the whole run:
# started anew for each test program they cost several seconds every time.
# They are started here, away from the tests' output pipes, which they would
# otherwise hold open.
WINEPREFIX=$prefix wineserver -w
WINEPREFIX=$prefix wineserver -p
"$root/cmake/wine-run.sh" "$prefix" cmd /c exit >/dev/null 2>&1 || true

ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
