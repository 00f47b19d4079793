#include "TraceProvider.h"

// Test programs log and trace under their own provider name.
TRACELOGGING_DEFINE_PROVIDER(
  gTraceProvider,
  "CorvaneVR.Tests",
  (0xe67e7c12, 0x4a95, 0x5038, 0x7f, 0xc4, 0x41, 0x6f, 0x69, 0xfd, 0x36, 0x9e));
