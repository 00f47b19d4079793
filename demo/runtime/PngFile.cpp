/*
 * Encodes and decodes 32-bit BGRA PNG files with the Windows Imaging Component. Each call creates
 * a fresh imaging factory under a scoped COM initialisation on the calling thread.
 */
#include "PngFile.h"

#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <wil/result.h>

using Microsoft::WRL::ComPtr;

namespace {

// WIC needs COM on the calling thread; a thread that has it already, in
// either apartment, keeps it as it is.
class ScopedCom {
 public:
  // S_FALSE, returned when the thread already has a multithreaded apartment, counts as success and
  // needs its CoUninitialize. A thread in the other apartment gets RPC_E_CHANGED_MODE, a failure,
  // and is left as it is.
  ScopedCom() : mInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
  }
  ScopedCom(const ScopedCom&) = delete;
  ScopedCom& operator=(const ScopedCom&) = delete;
  ~ScopedCom() {
    if (mInitialized) {
      CoUninitialize();
    }
  }

 private:
  bool mInitialized;
};

ComPtr<IWICImagingFactory> Factory() {
  ComPtr<IWICImagingFactory> factory;
  THROW_IF_FAILED(CoCreateInstance(
    CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
  return factory;
}

}// namespace

void WritePngFile(const std::filesystem::path& path, const PngImage& image) {
  const ScopedCom com;
  const auto factory = Factory();
  ComPtr<IWICStream> stream;
  THROW_IF_FAILED(factory->CreateStream(&stream));
  THROW_IF_FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
  ComPtr<IWICBitmapEncoder> encoder;
  THROW_IF_FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder));
  THROW_IF_FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache));
  ComPtr<IWICBitmapFrameEncode> frame;
  THROW_IF_FAILED(encoder->CreateNewFrame(&frame, nullptr));
  THROW_IF_FAILED(frame->Initialize(nullptr));
  THROW_IF_FAILED(frame->SetSize(image.mWidth, image.mHeight));
  // SetPixelFormat may swap in the nearest format the encoder supports, so any format other than
  // BGRA is refused rather than written with the wrong layout.
  auto format = GUID_WICPixelFormat32bppBGRA;
  THROW_IF_FAILED(frame->SetPixelFormat(&format));
  if (format != GUID_WICPixelFormat32bppBGRA) {
    THROW_HR(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  }
  // Each row is four bytes per pixel, e.g. 1920 bytes for 480 pixels, and the buffer holds height
  // rows.
  const auto stride = image.mWidth * sizeof(uint32_t);
  // The const_cast only satisfies WritePixels's non-const parameter; the pixels are only read.
  THROW_IF_FAILED(frame->WritePixels(
    image.mHeight,
    static_cast<UINT>(stride),
    static_cast<UINT>(stride * image.mHeight),
    reinterpret_cast<BYTE*>(const_cast<uint32_t*>(image.mPixels.data()))));
  THROW_IF_FAILED(frame->Commit());
  THROW_IF_FAILED(encoder->Commit());
}

PngImage ReadPngFile(const std::filesystem::path& path) {
  const ScopedCom com;
  const auto factory = Factory();
  ComPtr<IWICBitmapDecoder> decoder;
  THROW_IF_FAILED(factory->CreateDecoderFromFilename(
    path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder));
  ComPtr<IWICBitmapFrameDecode> frame;
  THROW_IF_FAILED(decoder->GetFrame(0, &frame));
  ComPtr<IWICFormatConverter> converter;
  THROW_IF_FAILED(factory->CreateFormatConverter(&converter));
  // Whatever format the file stores, the converter yields BGRA, so the pixels match PngImage's
  // layout.
  THROW_IF_FAILED(converter->Initialize(
    frame.Get(),
    GUID_WICPixelFormat32bppBGRA,
    WICBitmapDitherTypeNone,
    nullptr,
    0,
    WICBitmapPaletteTypeCustom));
  PngImage image;
  THROW_IF_FAILED(converter->GetSize(&image.mWidth, &image.mHeight));
  // Widening to size_t before multiplying keeps width × height from wrapping in 32 bits.
  image.mPixels.resize(size_t {image.mWidth} * image.mHeight);
  const auto stride = image.mWidth * sizeof(uint32_t);
  THROW_IF_FAILED(converter->CopyPixels(
    nullptr,
    static_cast<UINT>(stride),
    static_cast<UINT>(stride * image.mHeight),
    reinterpret_cast<BYTE*>(image.mPixels.data())));
  return image;
}
