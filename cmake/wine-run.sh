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
# first caller creates it completely while every other caller waits.
if [ ! -e "$prefix/.ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -e "$prefix/.ready" ]; then
            wineboot -i >/dev/null 2>&1 || true
            # A crashing program must end with a report, not wait for a
            # click on Wine's crash dialog.
            wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
            wineserver -w
            touch "$prefix/.ready"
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
for attempt in 1 2; do
    status=0
    "${launch[@]}" "$@" || status=$?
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
rm -f "$mark"
exit "$status"
