#pragma once

// The named auto-reset event by which a second host instance asks the
// running host to quit.

#include <wil/resource.h>

#include "HResultOr.h"

// mode: 0 creates (0x800700B7 if it exists), 1 opens an existing event
// (0x80070002 if there is none), any other value opens or creates.
HResultOr<wil::unique_event> OpenStopEvent(int mode);
HResultOr<wil::unique_event> CreateStopEvent();
// Releases one wait of the running host; 0x80070002 when no host listens.
HRESULT SignalStopEvent();
