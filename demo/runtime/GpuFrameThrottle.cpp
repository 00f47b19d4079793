#include "GpuFrameThrottle.h"

#include <windows.h>

#include <wil/result.h>

GpuFrameThrottle::GpuFrameThrottle(ID3D11Device* device) {
  const D3D11_QUERY_DESC desc {D3D11_QUERY_EVENT, 0};
  for (auto& query: mFramesDone) {
    THROW_IF_FAILED(device->CreateQuery(&desc, &query));
  }
}

void GpuFrameThrottle::FrameQueued(ID3D11DeviceContext* context) {
  ++mQueued;
  context->End(mFramesDone[mQueued % mFramesDone.size()].Get());
}

void GpuFrameThrottle::WaitForGpu(ID3D11DeviceContext* context) {
  if (mDone + FramesAhead >= mQueued) {
    return;
  }
  const auto query = mFramesDone[(mQueued - FramesAhead) % mFramesDone.size()].Get();
  // Direct3D 11 has no blocking wait for a query. The first look flushes,
  // or the query might never reach the GPU; later ones do not, as every
  // flush splits the work a software renderer would draw in one go.
  UINT flags = 0;
  while (context->GetData(query, nullptr, 0, flags) == S_FALSE) {
    flags = D3D11_ASYNC_GETDATA_DONOTFLUSH;
    Sleep(1);
  }
  mDone = mQueued - FramesAhead;
}
