#!/bin/bash
# Builds the system and runs its main job.
# Usage: scripts/run.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/setup.sh" "$build"
source "$root/scripts/wine-session.sh"

# The host program does not exist yet. The main job that runs here is the
# frame road: a host process publishes frames through the shared block, and
# the layer DLL, loaded into a game over a stand-in OpenXR runtime, draws
# them into its swapchains and appends them to the game's frames.
"$root/cmake/wine-run.sh" "$prefix" "$build/src/openxr/tests/corvane_openxr_frame_tests.exe"
