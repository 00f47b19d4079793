#pragma once

// The host's main road: one-shot actions against a running host, or the
// host itself: its configuration, the shared block, CEF and the message
// loop. Opens the log once the command line is parsed; the caller closes
// it. Returns the process's exit code.

#include <include/cef_app.h>

int RunMainProcess(const CefMainArgs& mainArgs, void* sandboxInfo);
