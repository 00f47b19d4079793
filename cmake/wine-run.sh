#!/bin/bash
# Runs one Windows program under Wine, in the build tree's private prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -e
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# Keep prefix creation from asking for Mono and Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A program started while Wine is still creating the prefix fails, so the
# first caller creates it completely while every other caller waits. The
# ready mark holds the version of the settings below: a prefix made with
# older ones is set up again.
settings=2
if [ "$(cat "$prefix/.ready" 2>/dev/null)" != "$settings" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ "$(cat "$prefix/.ready" 2>/dev/null)" != "$settings" ]; then
            wineboot -i >/dev/null 2>&1 || true
            # A crashing program ends at once, the exception's code its exit
            # code (whose low byte is the status here: 5 for an access
            # violation). Wine would otherwise start its debugger on it,
            # which waits for ever when another thread of the program holds
            # the loader lock, as a thread on its way out does.
            wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null
            wineserver -w
            echo "$settings" >"$prefix/.ready"
        fi
    ) 9>"$prefix.lock"
fi

# Rarely, on a loaded machine, a program ends before it reaches its main
# function, with no word of why (Wine's diagnostics are off). Test programs
# leave a mark once they are running; one that failed without leaving it is
# started once more.
mark=$(mktemp -u "${TMPDIR:-/tmp}/wine-run.XXXXXX")
export CORVANE_TEST_STARTED="Z:${mark//\//\\}"
# Wine's server kills a program whose Unix side is still shutting down half
# a second after the program ended, which the graphics libraries can miss on
# a loaded machine: the exit status would then be that of the kill, even
# after every test passed. start /wait waits on the Windows side and returns
# the program's own exit code.
launch=(wine)
if [ -f "$1" ]; then
    launch=(wine start /wait /b /unix)
fi
# Wine starts programs of its own when a program first needs them, such as
# the desktop's explorer.exe once the desktop was left unused for a moment.
# They inherit that program's standard error and keep it while they run,
# long after the program ended, and whoever reads ours would wait for them.
# The program's standard error therefore goes to a file, which is copied to
# ours as it grows. The copy ends with this script: once the script is done
# (a caller that reads our output to its end before it reaps us sees this
# script's process until then), or once the script was killed.
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run-errors.XXXXXX")
script=$$
while kill -0 "$script" 2>/dev/null; do sleep 0.2; done </dev/null >/dev/null 2>&1 &
copy_until=$!
tail -n +1 -s 0.1 -f --pid="$copy_until" "$errors" >&2 &
copy=$!
for attempt in 1 2; do
    status=0
    "${launch[@]}" "$@" 2>>"$errors" || status=$?
    if [ "$status" -eq 0 ] || [ -e "$mark" ]; then
        break
    fi
    echo "wine-run: $1 failed with status $status before it started (attempt $attempt)" >&2
done
# A test program that got to its end wrote its own exit code into the mark.
if [ -s "$mark" ]; then
    read -r word code < "$mark" || true
    code=${code%$'\r'}
    if [ "$word" = exit ] && [ "$code" != "$status" ]; then
        echo "wine-run: $1 ended with $code; Wine reported status $status" >&2
        status=$code
    fi
fi
# One that started and wrote no result crashed or was killed; Wine's own
# line above names an unhandled exception.
if [ "$status" -ne 0 ] && [ -e "$mark" ] && [ ! -s "$mark" ]; then
    echo "wine-run: $1 ended with status $status before its result was out" >&2
fi
# tail copies what is left once it sees its watched process gone.
kill "$copy_until" 2>/dev/null || true
wait "$copy_until" "$copy" 2>/dev/null || true
rm -f "$mark" "$errors"
exit "$status"
