# Sourced by the test and run commands after the build: starts an Xvfb
# display for the Direct3D programs and keeps Wine's server up for a Wine
# prefix, and stops both when the calling script exits. Expects $root and
# $build. The prefix is the build's (the tests') unless the caller names
# another in $wine_session_prefix; a caller that sets $wine_session_gives_way
# to false ends at once, instead of waiting, when another command's session
# uses the prefix.

prefix=${wine_session_prefix:-$build/wineprefix}
xvfb_pid=""

windows_path() {
  WINEPREFIX=$prefix WINEDEBUG=-all winepath -w "$1" 2>/dev/null
}

# Wine's server ends with the last program of its prefix, unless a session
# keeps it up; one that is up before this session starts is therefore
# another command's, and setting up the prefix would wait until it ends.
busy=0
timeout 10 env WINEPREFIX="$prefix" wineserver -w 2>/dev/null || busy=$?
if [ "$busy" -eq 124 ]; then
  if [ "${wine_session_gives_way:-true}" = true ]; then
    echo "Another command uses the Wine prefix $prefix; waiting until it ends." >&2
    WINEPREFIX=$prefix wineserver -w
  else
    echo "Another command uses the Wine prefix $prefix (a run command in the same build?): stop it first." >&2
    exit 1
  fi
fi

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
