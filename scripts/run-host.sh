#!/bin/bash
# Builds the system and runs the host program under the run commands' Wine
# prefix with a configuration file, next to the web server of the pages it
# shows, until Ctrl+C.
# Usage: scripts/run-host.sh [CONFIG [BUILD_DIR]]
#   CONFIG     default: web/example-config.json
#   BUILD_DIR  default: build
# Its log is BUILD_DIR/wineprefix-run/drive_c/users/$USER/AppData/Local/
#   vudavurezoz/Corvane VR/logs/corvane_vr.log.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
config=$(realpath "${1:-$root/web/example-config.json}")
build=$(realpath -m "${2:-$root/build}")
"$root/scripts/setup.sh" "$build"

source "$root/scripts/run-session.sh"
source "$root/scripts/host-session.sh"
# In the background the host does not see the terminal's Ctrl+C: it is asked
# to stop instead, before the Wine session ends.
trap 'stop_host; stop_wine_session' EXIT
trap 'exit 130' INT TERM

start_host "$config"
status=0
wait "$host_pid" || status=$?
host_pid=""
exit "$status"
