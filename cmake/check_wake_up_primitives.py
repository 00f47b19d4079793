#!/usr/bin/env python3
"""Fails when code built with the MinGW toolchain uses a primitive whose
wake-up that toolchain's C++ library can lose (a thread then waits for ever,
and whoever joins it hangs): std::stop_callback, the semaphores, std::latch,
std::barrier, waits and notifications on atomics, and
std::condition_variable_any (its stop-token waits register a stop callback).
Threads are woken through Win32 events or a std::condition_variable with a
predicate instead.

Usage: check_wake_up_primitives.py FOLDER...   (exit 1 and a line per use)
"""

import pathlib
import re
import sys

SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inl"}

# Names that are never used.
BANNED = re.compile(
    r"\b(stop_callback|counting_semaphore|binary_semaphore|condition_variable_any"
    r"|latch|barrier|atomic_wait\w*|atomic_notify\w*|atomic_flag_wait\w*"
    r"|atomic_flag_notify\w*)\b"
    r"|#\s*include\s*<(semaphore|latch|barrier)>")
# Declarations of atomics, whose wait and notify members are the same trap.
ATOMIC_DECLARATION = re.compile(
    r"std::atomic(?:_flag\b|\s*<[^;{}()]*>)\s*(\w+)\s*(?:[;{=(\[]|$)")
MEMBER_CALL = re.compile(r"\b(\w+)\s*(?:\.|->)\s*(wait|notify_one|notify_all)\s*\(")
ATOMIC_REF_CALL = re.compile(r"atomic_ref\b[^;]*?\)\s*\.\s*(wait|notify_one|notify_all)\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def code_of(path):
    # Comments may explain why a primitive is avoided.
    return COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), path.read_text(errors="replace"))


def main(folders):
    files = sorted(
        p for folder in folders for p in pathlib.Path(folder).rglob("*")
        if p.suffix in SOURCES and p.is_file())
    codes = {p: code_of(p) for p in files}
    # An atomic member may be declared in the header and waited on in the
    # source, so the names come from every file.
    atomics = {m.group(1) for code in codes.values() for m in ATOMIC_DECLARATION.finditer(code)}
    found = []
    for path, code in codes.items():
        for number, line in enumerate(code.splitlines(), 1):
            uses = [m.group(0) for m in BANNED.finditer(line)]
            uses += [m.group(0) for m in MEMBER_CALL.finditer(line) if m.group(1) in atomics]
            uses += [m.group(0) for m in ATOMIC_REF_CALL.finditer(line)]
            found += [f"{path}:{number}: {use.strip()}" for use in uses]
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} use(s) of primitives that can lose a wake-up with this toolchain; "
              "wake threads through Win32 events or std::condition_variable with a predicate")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
