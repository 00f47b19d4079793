#!/bin/bash
# Builds the system and runs its main job.
# Usage: scripts/run.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/setup.sh" "$build"

prefix=$build/wineprefix
xvfb_pid=""
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

# The host program does not exist yet. The main job that runs here is the
# frame road: a host process publishes frames through the shared block, and
# the layer DLL, loaded into a game over a stand-in OpenXR runtime, draws
# them into its swapchains and appends them to the game's frames.
"$root/cmake/wine-run.sh" "$prefix" "$build/src/openxr/tests/corvane_openxr_frame_tests.exe"
