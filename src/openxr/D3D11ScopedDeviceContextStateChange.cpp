/*
 * Swaps the layer's device-context state onto the game's context for one scope; the constructor
 * creates that state on first use, and Restore or the destructor, whichever comes first, swaps the
 * saved game state back once.
 */
#include "D3D11ScopedDeviceContextStateChange.h"

#include <ScopedTraceActivity.h>
#include <dprint.h>
#include <wil/result.h>

using Microsoft::WRL::ComPtr;

D3D11ScopedDeviceContextStateChange::D3D11ScopedDeviceContextStateChange(
  ID3D11DeviceContext1* context,
  D3D11DeviceContextState* state)
  : mDeviceContext(context) {
  ScopedTraceActivity activity {
    "D3D11ScopedDeviceContextStateChange()", std::source_location::current()};
  // Built from the context's own device, so the state matches the device the game renders with.
  if (!state->Get()) {
    ComPtr<ID3D11Device> device;
    context->GetDevice(&device);
    ComPtr<ID3D11Device1> device1;
    THROW_IF_FAILED(device.As(&device1));
    *state = D3D11DeviceContextState {device1.Get()};
  }
  context->SwapDeviceContextState(state->Get(), &mPreviousState);
}

D3D11ScopedDeviceContextStateChange::~D3D11ScopedDeviceContextStateChange() {
  ScopedTraceActivity activity {
    "~D3D11ScopedDeviceContextStateChange()", std::source_location::current()};
  if (!mRestored) {
    Restore();
  }
}

void D3D11ScopedDeviceContextStateChange::Restore() {
  ScopedTraceActivity activity {
    "D3D11ScopedDeviceContextStateChange::Restore()", std::source_location::current()};
  if (mRestored) {
    DPrintError("{} called more than once", "D3D11ScopedDeviceContextStateChange::Restore");
    return;
  }
  // Null as output: the layer's state is not handed back here, but it stays in the caller's object
  // for reuse.
  mDeviceContext->SwapDeviceContextState(mPreviousState.Get(), nullptr);
  mRestored = true;
}
