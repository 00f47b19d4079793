#pragma once

// Meters every call into one Direct3D 11.4 device and its immediate
// context: each of the two objects gets a copy of its vtable whose entries
// meter the call (Boundary::Direct3DDevice, Boundary::Direct3DContext) and
// hand it on to the original entry. Other objects of the same classes, such
// as a host's device in the same process, are left as they are.

#include <d3d11_4.h>
#include <wrl/client.h>

#include <span>
#include <string_view>
#include <vector>

class MeteredD3D11Device {
 public:
  explicit MeteredD3D11Device(ID3D11Device5* device);
  MeteredD3D11Device(const MeteredD3D11Device&) = delete;
  MeteredD3D11Device& operator=(const MeteredD3D11Device&) = delete;
  // Gives both objects their own vtables back.
  ~MeteredD3D11Device();

  // The methods' names, indexed as the meter counts them.
  static std::span<const std::string_view> ContextMethods();
  static std::span<const std::string_view> DeviceMethods();

  // Puts the meter of one method into its slot of a vtable copy.
  using Installer =
    void (*)(std::vector<void*>& table, std::vector<bool>& replaced, size_t function);

 private:
  struct Object {
    void** mInstance {nullptr};
    void* mOriginalTable {nullptr};
    std::vector<void*> mTable;
  };
  static Object Meter(void* instance, std::span<const Installer> installers);

  Microsoft::WRL::ComPtr<ID3D11DeviceContext4> mContext;
  Object mDevice;
  Object mContextObject;
};
