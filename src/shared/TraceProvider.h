#pragma once

// The deliverable's TraceLogging provider, which log messages and trace
// activities write to. The shared library only declares it: each program
// defines its own under its own name (the host "CorvaneVR.corvanevr_exe",
// the layer "CorvaneVR.OpenXR") and registers it at start.

#include <TraceLoggingProvider.h>

TRACELOGGING_DECLARE_PROVIDER(gTraceProvider);
