#!/bin/bash
# Builds the system and runs its main job: pages that the host publishes
# through the shared block appear, by way of the OpenXR layer, inside the
# frames of a game. Here the game is the demo game over the demo runtime,
# which composes what reaches it into one PNG image per eye.
# Usage: scripts/run.sh [--until-stopped] [BUILD_DIR]
#   --until-stopped  run until Ctrl+C instead of for a few seconds
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
until_stopped=false
if [ "${1:-}" = "--until-stopped" ]; then
  until_stopped=true
  shift
fi
build=${1:-$root/build}
"$root/scripts/setup.sh" "$build"
source "$root/scripts/run-session.sh"

bin=$build/demo/bin
output=$build/run
rm -rf "$output"
mkdir -p "$output"
run() {
  "$root/cmake/wine-run.sh" "$prefix" "$@"
}

source "$root/scripts/host-session.sh"
trap 'stop_host; stop_wine_session' EXIT
data="$prefix/drive_c/users/$(id -un)/AppData/Local/vudavurezoz/Corvane VR"

# The host with the example configuration: a head-locked page, and a
# world-locked one that fades as the gaze leaves it. The game starts once the
# host has set up the shared block and created its pages.
start_host "$root/web/example-config.json" "$output/host.log"
for _ in $(seq 600); do
  grep -qs "initialized overlays" "$data/logs/corvane_vr.log" && break
  kill -0 "$host_pid" 2>/dev/null || { echo "The host ended; see $output/host.log" >&2; exit 1; }
  sleep 0.1
done

# The game looks around, so the world-locked page moves and fades; the
# runtime writes what it composed every second and at the end.
game=(--output "$(windows_path "$output")" --screenshot-every 90 --head-sway)
if $until_stopped; then
  echo "Running until Ctrl+C."
  # Ctrl+C ends the game's session; this script goes on to stop the host.
  trap true INT
else
  game+=(--seconds 8)
fi
# While the game runs: the world-locked page is recentered on the head once,
# then every page saves its next frame as a DDS screenshot.
(
  sleep 3
  corvane_vr --recenter || true
  sleep 2
  corvane_vr --screenshot || true
) >>"$output/host.log" 2>&1 &
actions=$!
status=0
run "$bin/corvane_demo_game.exe" "${game[@]}" 2>&1 | tee "$output/game.log" || status=$?
wait "$actions"
trap - INT
stop_host
# The game's own count, frame rate and longest pause between two frames.
frames=$(grep -o '[0-9]* frames submitted ([^)]*)' "$output/game.log" || echo "no frames submitted")

cat <<EOF

The game: $frames.
Composed images, one per eye: $output/composed-left.png and
  $output/composed-right.png (the last frame), and frame-NNNNNN-*.png
  (every 90th frame).
The game's frame log: $output/frames.csv
Output of the game and of the host: $output/game.log, $output/host.log
The host's DDS screenshots of its pages: $data/screenshots
The logs of the layer, the host and its pages: $data/logs
EOF
exit "$status"
