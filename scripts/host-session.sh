# Sourced after run-session.sh by the run commands: starts the web server of
# the pages and the built host with a configuration file, passes one-shot
# actions to the running host, and stops both. Expects $root, $build and
# $prefix.

host_program=$build/src/exe/corvane_vr.exe
server_pid=""
host_pid=""

# The host program, whose exit code start /wait takes on the Windows side.
host_command=(env "WINEPREFIX=$prefix" WINEDEBUG=-all wine start /wait /b /unix "$host_program")

# Runs the host program; its output goes where the caller's goes.
corvane_vr() {
  "${host_command[@]}" "$@"
}

# start_host CONFIG [OUTPUT]: the web server on 127.0.0.1:8080, then the host
# in the background, both writing to OUTPUT (default: this terminal).
start_host() {
  local output=${2:-/dev/stdout}
  [ -f "$1" ] || { echo "no configuration file $1" >&2; return 1; }
  [ -f "$host_program" ] || { echo "$host_program is not built" >&2; return 1; }
  # The server names its address on its first line once it listens; the
  # host's pages must not load before.
  local ready
  ready=$(mktemp)
  python3 -u "$root/web/server.py" > >(tee "$ready" >>"$output") 2>>"$output" &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$ready" ] && break
    sleep 0.1
  done
  rm -f "$ready"
  kill -0 "$server_pid" 2>/dev/null || { echo "the web server did not start" >&2; return 1; }
  # In a session of its own the terminal's Ctrl+C does not reach the host,
  # which Wine would end at once: the caller asks it to stop instead.
  local config
  config=$(windows_path "$1")
  setsid -w "${host_command[@]}" --config "$config" >>"$output" 2>&1 &
  host_pid=$!
}

# Asks the host to stop, waits for it and ends the web server.
stop_host() {
  if [ -n "$host_pid" ]; then
    corvane_vr --stop || true
    wait "$host_pid" || true
    host_pid=""
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
