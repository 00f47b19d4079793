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
source "$root/scripts/wine-session.sh"

bin=$build/demo/bin
output=$build/run
rm -rf "$output"
mkdir -p "$output"
run() {
  "$root/cmake/wine-run.sh" "$prefix" "$@"
}

# The host's side of the shared block. Until the host program exists, the
# demo publisher plays it with two pages: a head-locked one, and a
# world-locked one that fades as the gaze leaves it. The host will take its
# place in these two functions; it ends on --stop just as the publisher.
start_host() {
  run "$bin/corvane_demo_publisher.exe" >"$output/host.log" 2>&1 &
  host=$!
}
stop_host() {
  run "$bin/corvane_demo_publisher.exe" --stop || true
  wait "$host" || true
}

start_host
# The game looks around, so the world-locked page moves and fades; the
# runtime writes what it composed every second and at the end.
game=(--output "$(WINEPREFIX=$prefix winepath -w "$output")" --screenshot-every 90 --head-sway)
if $until_stopped; then
  echo "Running until Ctrl+C."
  # Ctrl+C ends the game's session; this script goes on to stop the host.
  trap true INT
else
  game+=(--seconds 5)
fi
status=0
run "$bin/corvane_demo_game.exe" "${game[@]}" 2>&1 | tee "$output/game.log" || status=$?
trap - INT
stop_host

logs="$prefix/drive_c/users/$(id -un)/AppData/Local/vudavurezoz/Corvane VR/logs"
cat <<EOF

Composed images, one per eye: $output/composed-left.png and
  $output/composed-right.png (the last frame), and frame-NNNNNN-*.png
  (every 90th frame).
The game's frame log: $output/frames.csv
Output of the game and of the host: $output/game.log, $output/host.log
The layer's log: $logs/openxr-apilayer.log
EOF
exit "$status"
