#!/bin/bash
# Builds everything and runs every test under Wine; exits non-zero when
# anything fails. Usage: scripts/test.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/setup.sh" "$build"
source "$root/scripts/wine-session.sh"

ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
