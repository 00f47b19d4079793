#include "TraceProvider.h"

// The demo's programs log and trace under their own provider name.
TRACELOGGING_DEFINE_PROVIDER(
  gTraceProvider,
  "CorvaneVR.Demo",
  (0x2731d103, 0xd433, 0x5422, 0x92, 0x35, 0xbd, 0x0b, 0x41, 0xd2, 0x47, 0xd0));
