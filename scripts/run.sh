#!/bin/bash
# Builds the system and runs its main job.
# Usage: scripts/run.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/setup.sh" "$build"

prefix=$build/wineprefix
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT

# Until the host program exists, the main job is the shared runtime's own
# check: the shared block and stop event between real processes.
"$root/cmake/wine-run.sh" "$prefix" "$build/src/shared/tests/corvane_shared_ipc_tests.exe"
