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
            wineserver -w
            touch "$prefix/.ready"
        fi
    ) 9>"$prefix.lock"
fi

exec wine "$@"
