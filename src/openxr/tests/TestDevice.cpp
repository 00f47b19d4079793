/*
 * Creates the test's Direct3D 11.1 device and immediate context, and compiles HLSL source.
 * Failures are reported through gtest expectations rather than thrown.
 */
#include "TestDevice.h"

#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <string>

using Microsoft::WRL::ComPtr;

TestDevice::TestDevice() {
  EXPECT_HRESULT_SUCCEEDED(CreateHardwareDevice().As(&mDevice));
  // If device creation failed, mDevice is null and the context stays null too; the test has
  // already recorded the failure.
  if (mDevice) {
    mDevice->GetImmediateContext1(&mContext);
  }
}

ComPtr<ID3DBlob> CompileShader(
  std::string_view source,
  const char* entryPoint,
  const char* target) {
  ComPtr<ID3DBlob> code;
  ComPtr<ID3DBlob> errors;
  const HRESULT hr = D3DCompile(
    source.data(),
    source.size(),
    nullptr,
    nullptr,
    nullptr,
    entryPoint,
    target,
    0,
    0,
    &code,
    &errors);
  // When the compiler returns error text, it is appended to the failure message; after a failure,
  // the returned blob may be null.
  EXPECT_HRESULT_SUCCEEDED(hr)
    << (errors ? std::string(
          static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
               : std::string {});
  return code;
}
