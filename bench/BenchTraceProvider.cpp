#include "TraceProvider.h"

// Benchmark programs log and trace under their own provider name.
TRACELOGGING_DEFINE_PROVIDER(
  gTraceProvider,
  "CorvaneVR.Benchmarks",
  (0x1c8defe2, 0xb017, 0x5217, 0x4d, 0x48, 0xd7, 0x0d, 0x04, 0xfb, 0xd8, 0x08));
