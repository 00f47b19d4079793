#pragma once

#include <windows.h>
#include <unknwn.h>

#include <wrl/client.h>

#include <mutex>
#include <vector>

namespace D3D11Compat {

// Application data attached to an object by GUID, with the rules of
// ID3D11DeviceChild::{Get,Set}PrivateData{,Interface}.
class PrivateDataStore {
 public:
  HRESULT Get(REFGUID guid, UINT* size, void* data);
  HRESULT Set(REFGUID guid, UINT size, const void* data);
  HRESULT SetInterface(REFGUID guid, const IUnknown* data);

 private:
  struct Entry {
    GUID mGuid;
    std::vector<std::byte> mBytes;
    Microsoft::WRL::ComPtr<IUnknown> mInterface;
  };

  std::vector<Entry>::iterator Find(REFGUID guid);

  std::mutex mMutex;
  std::vector<Entry> mEntries;
};

}// namespace D3D11Compat
