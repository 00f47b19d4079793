#!/bin/bash
# Runs the built host program under the build's Wine prefix with a
# configuration file, next to the web server of the pages it shows.
# Usage: scripts/run-host.sh [CONFIG [BUILD_DIR]]
#   CONFIG     default: web/example-config.json
#   BUILD_DIR  default: build (built already, e.g. by scripts/setup.sh)
# Stop it with Ctrl+C, or from another terminal with
#   WINEPREFIX=BUILD_DIR/wineprefix wine BUILD_DIR/src/exe/corvane_vr.exe --stop
# Its log is BUILD_DIR/wineprefix/drive_c/users/$USER/AppData/Local/
#   vudavurezoz/Corvane VR/logs/corvane_vr.log.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
config=$(realpath "${1:-$root/web/example-config.json}")
build=$(realpath "${2:-$root/build}")
host=$build/src/exe/corvane_vr.exe
[ -f "$config" ] || { echo "run-host: no configuration file $config" >&2; exit 1; }
[ -f "$host" ] || { echo "run-host: $host is not built" >&2; exit 1; }

source "$root/scripts/wine-session.sh"
export WINEPREFIX=$prefix WINEDEBUG=-all

server_pid=""
host_pid=""
stop_all() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    wine "$host" --stop || true
    wait "$host_pid" || true
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  stop_wine_session
}
trap stop_all EXIT
trap 'exit 130' INT TERM

python3 "$root/web/server.py" &
server_pid=$!

# Wine shows the machine's root as drive Z. In the background, the host
# does not see the terminal's Ctrl+C; the trap asks it to stop instead.
windows_config="Z:${config//\//\\}"
wine start /wait /b /unix "$host" --config "$windows_config" &
host_pid=$!
status=0
wait "$host_pid" || status=$?
host_pid=""
exit "$status"
