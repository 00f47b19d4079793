#include <TraceProvider.h>

// The layer logs and traces under its own provider; its entry point
// registers it when the library is loaded.
TRACELOGGING_DEFINE_PROVIDER(
  gTraceProvider,
  "CorvaneVR.OpenXR",
  (0x1c8b53c2, 0xb4e0, 0x5082, 0xf0, 0x26, 0x19, 0x31, 0x77, 0x31, 0xe3, 0x45));
