/*
 * Stores GUID-keyed private data as a list of entries that each hold either a byte copy or an
 * interface pointer, and every public method searches it linearly through Find under mMutex. Get
 * follows a two-call pattern: called with null data it reports the size, and called with a buffer
 * it fills that buffer. Set and SetInterface replace an entry with the same GUID or append a new
 * one, and a null or empty value removes the entry instead.
 */
#include "PrivateDataStore.h"

#include <dxgi.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace D3D11Compat {

std::vector<PrivateDataStore::Entry>::iterator PrivateDataStore::Find(
  REFGUID guid) {
  return std::find_if(
    mEntries.begin(), mEntries.end(), [&](const Entry& entry) {
      return IsEqualGUID(entry.mGuid, guid);
    });
}

HRESULT PrivateDataStore::Get(REFGUID guid, UINT* size, void* data) {
  if (!size) {
    return E_INVALIDARG;
  }
  std::lock_guard lock(mMutex);
  const auto it = Find(guid);
  if (it == mEntries.end()) {
    *size = 0;
    return DXGI_ERROR_NOT_FOUND;
  }
  // An interface entry reports the size of one pointer, for example 8 bytes on a 64-bit build.
  const UINT stored = it->mInterface ? static_cast<UINT>(sizeof(IUnknown*))
                                     : static_cast<UINT>(it->mBytes.size());
  if (!data) {
    *size = stored;
    return S_OK;
  }
  // A buffer that is too small gets the needed size back along with MORE_DATA, and nothing is
  // copied.
  if (*size < stored) {
    *size = stored;
    return DXGI_ERROR_MORE_DATA;
  }
  *size = stored;
  if (it->mInterface) {
    IUnknown* pointer = it->mInterface.Get();
    // The caller receives its own reference along with the copied pointer.
    pointer->AddRef();
    std::memcpy(data, &pointer, sizeof(pointer));
  } else {
    std::memcpy(data, it->mBytes.data(), stored);
  }
  return S_OK;
}

// The bad_alloc handler covers both the byte copy and the growth of the list.
HRESULT PrivateDataStore::Set(REFGUID guid, UINT size, const void* data) try {
  std::lock_guard lock(mMutex);
  const auto it = Find(guid);
  if (!data || !size) {
    if (it != mEntries.end()) {
      mEntries.erase(it);
    }
    return S_OK;
  }
  const auto bytes = static_cast<const std::byte*>(data);
  // The bytes are copied, so the caller's buffer need not outlive this call.
  Entry entry {guid, {bytes, bytes + size}, nullptr};
  if (it == mEntries.end()) {
    mEntries.push_back(std::move(entry));
  } else {
    *it = std::move(entry);
  }
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT PrivateDataStore::SetInterface(REFGUID guid, const IUnknown* data) try {
  std::lock_guard lock(mMutex);
  const auto it = Find(guid);
  if (!data) {
    if (it != mEntries.end()) {
      mEntries.erase(it);
    }
    return S_OK;
  }
  Entry entry {guid, {}, const_cast<IUnknown*>(data)};
  if (it == mEntries.end()) {
    mEntries.push_back(std::move(entry));
  } else {
    *it = std::move(entry);
  }
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

}// namespace D3D11Compat
