# Sourced by the test and run commands after the build: starts an Xvfb
# display for the Direct3D programs and keeps Wine's server up for the
# build's prefix, and stops both when the calling script exits. Expects
# $root and $build.

prefix=$build/wineprefix
xvfb_pid=""
stop_wine_session() {
  # Wine's server and helpers, and Xvfb, would otherwise keep our output
  # pipe open after we exit.
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_wine_session EXIT

# Xvfb picks a free display number itself. In a session of its own, Ctrl+C
# in the terminal (which ends a running program) leaves the display up.
display_file=$(mktemp)
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

# Create the prefix before any program starts, then keep Wine's server and
# its service processes up for the whole session: started anew for each
# program they cost several seconds every time. They are started here, away
# from the programs' output pipes, which they would otherwise hold open.
"$root/cmake/wine-run.sh" "$prefix" cmd /c exit >/dev/null 2>&1 || true
WINEPREFIX=$prefix wineserver -w
WINEPREFIX=$prefix wineserver -p
"$root/cmake/wine-run.sh" "$prefix" cmd /c exit >/dev/null 2>&1 || true
