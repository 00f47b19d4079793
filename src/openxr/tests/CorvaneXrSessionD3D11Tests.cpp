// Sessions of a game that submits with Direct3D 11. The game's device comes
// through the compatibility layer, as a game on Windows would give a device
// that offers ID3D11Device5.

#include <D3D11Compat.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "CorvaneXrSession.h"
#include "CorvaneXrSessionTestAccess.h"
#include "FakeNextLayer.h"
#include "LogCapture.h"
#include "TestDevice.h"

using Microsoft::WRL::ComPtr;

namespace {

// Arbitrary handle values passed to the session and to the fake next layer's lookup.
const XrInstance Instance = reinterpret_cast<XrInstance>(0x10);
const XrSession Session = reinterpret_cast<XrSession>(0x20);

class CorvaneXrSessionTest : public testing::Test {
 protected:
  // The fake layer's state is global, so each test resets it to its defaults before building a
  // session.
  void SetUp() override {
    gFakeNextLayer.Reset();
    ASSERT_TRUE(mGame.mDevice);
    // The game's device is given as ID3D11Device5 through the compatibility layer, and the binding
    // that the create info chains points at it.
    ASSERT_HRESULT_SUCCEEDED(D3D11CompatCreateDevice5(mGame.mDevice.Get(), &mGameDevice));
    mBinding.device = mGameDevice.Get();
  }

  // Builds a session for the named game on the fixture's create info and next-layer table; HelloXR
  // is a name the layer supports.
  CorvaneXrSession MakeSession(const char* applicationName = "HelloXR") {
    const auto applicationInfo = MakeApplicationInfo(applicationName);
    return CorvaneXrSession {Instance, Session, &applicationInfo, &mCreateInfo, &mNext};
  }

  TestDevice mGame;
  ComPtr<ID3D11Device5> mGameDevice;
  XrGraphicsBindingD3D11KHR mBinding {XR_TYPE_GRAPHICS_BINDING_D3D11_KHR};
  // No create flags and system 1, with the D3D11 binding as the next structure.
  XrSessionCreateInfo mCreateInfo {XR_TYPE_SESSION_CREATE_INFO, &mBinding, 0, 1};
  // The table is filled from the fake lookup when the fixture is constructed, before SetUp runs.
  OpenXRNext mNext {Instance, &FakeGetInstanceProcAddr};
};

TEST_F(CorvaneXrSessionTest, SetsUpASupportedSession) {
  LogCapture log;
  const auto session = MakeSession();

  EXPECT_TRUE(CorvaneXrSessionTestAccess::IsSupported(session));
  // A supported session creates its three reference spaces in this order: view, local, stage.
  EXPECT_EQ(
    gFakeNextLayer.mCreatedSpaceTypes,
    (std::vector {
      XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_STAGE}));
  EXPECT_EQ(log.Count("Game is using D3D11"), 1u);
  EXPECT_EQ(log.Count("OpenXR headset name: 'Fake headset'"), 1u);
  EXPECT_EQ(log.Count("Maximum number of composition layers: 16"), 1u);
  EXPECT_EQ(log.Count("Session initialized"), 1u);
  EXPECT_EQ(log.Count("game and runtime are supported"), 1u);
  EXPECT_EQ(log.Count("WARNING"), 0u);
  EXPECT_EQ(log.Count("ERROR"), 0u);

  ComPtr<IDXGIDevice> dxgiDevice;
  ASSERT_HRESULT_SUCCEEDED(mGame.mDevice.As(&dxgiDevice));
  ComPtr<IDXGIAdapter> adapter;
  ASSERT_HRESULT_SUCCEEDED(dxgiDevice->GetAdapter(&adapter));
  DXGI_ADAPTER_DESC desc {};
  ASSERT_HRESULT_SUCCEEDED(adapter->GetDesc(&desc));
  // The high part is cast to unsigned 32 bits before widening, so a negative value does not
  // sign-extend into the upper bits; the low part fills the lower 32 bits. The expected log line
  // uses the same 0x-prefixed hex.
  const auto luid = (static_cast<uint64_t>(static_cast<uint32_t>(desc.AdapterLuid.HighPart)) << 32)
    | desc.AdapterLuid.LowPart;
  // The streamed value appears in the failure message when the count differs.
  EXPECT_EQ(log.Count(fmt::format("with LUID {:#x}", luid)), 1u) << fmt::format("{:#x}", luid);
  EXPECT_EQ(log.Count("Game is using adapter '"), 1u);
}

struct NameCase {
  const char* mName;
  bool mSupported;
};

// Test names carry the case, not the bytes of its pointers.
void PrintTo(const NameCase& c, std::ostream* out) {
  *out << '"' << c.mName << (c.mSupported ? "\" supported" : "\" unsupported");
}

class CorvaneXrSessionNameTest : public CorvaneXrSessionTest,
                                 public testing::WithParamInterface<NameCase> {};

// The unsupported names show the match is exact: a change of case, a trailing space, an extra or
// missing letter, a shortened name or an empty name is refused.
TEST_P(CorvaneXrSessionNameTest, SupportsExactlyTheListedGames) {
  LogCapture log;
  const auto session = MakeSession(GetParam().mName);
  EXPECT_EQ(CorvaneXrSessionTestAccess::IsSupported(session), GetParam().mSupported);
  if (GetParam().mSupported) {
    EXPECT_EQ(log.Count("WARNING"), 0u);
  } else {
    EXPECT_EQ(log.Count("WARNING"), 1u);
    // An unsupported game gets exactly one warning, and it is this one.
    EXPECT_EQ(log.Count("Game is not in whitelist, disabling OpenXR support"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
  Names,
  CorvaneXrSessionNameTest,
  testing::Values(
    NameCase {"HelloXR", true},
    NameCase {"OpenComposite_AMS2", true},
    NameCase {"OpenComposite_AMS2AVX", true},
    NameCase {"OpenComposite_acs", true},
    NameCase {"OpenComposite_AC2-Win64-Shipping", true},
    NameCase {"iRacingSim64DX11", true},
    NameCase {"OpenComposite_rFactor2", true},
    NameCase {"OpenComposite_Le Mans Ultimate", true},
    NameCase {"LeMansUltimate", true},
    NameCase {"helloxr", false},
    NameCase {"HelloXR ", false},
    NameCase {"HelloXRs", false},
    NameCase {"HelloX", false},
    NameCase {"OpenComposite_AMS", false},
    NameCase {"", false}));

struct LayerLimitCase {
  XrResult mSystemPropertiesResult;
  uint32_t mMaxLayerCount;
};

void PrintTo(const LayerLimitCase& c, std::ostream* out) {
  *out << "result " << c.mSystemPropertiesResult << ", max layers " << c.mMaxLayerCount;
}

class CorvaneXrSessionLayerLimitTest : public CorvaneXrSessionTest,
                                       public testing::WithParamInterface<LayerLimitCase> {};

// A limit of 0 or 1, or a failed system-properties call even with 16 layers reported, each leave
// the session unsupported with the same single warning.
TEST_P(CorvaneXrSessionLayerLimitTest, RefusesRuntimesWithoutRoomForOverlays) {
  gFakeNextLayer.mGetSystemPropertiesResult = GetParam().mSystemPropertiesResult;
  gFakeNextLayer.mMaxLayerCount = GetParam().mMaxLayerCount;
  LogCapture log;
  const auto session = MakeSession("HelloXR");
  EXPECT_FALSE(CorvaneXrSessionTestAccess::IsSupported(session));
  EXPECT_EQ(log.Count("WARNING"), 1u);
  EXPECT_EQ(log.Count("Runtime is not supported: does not support overlays"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
  Limits,
  CorvaneXrSessionLayerLimitTest,
  testing::Values(
    LayerLimitCase {XR_SUCCESS, 1},
    LayerLimitCase {XR_SUCCESS, 0},
    LayerLimitCase {XR_ERROR_RUNTIME_FAILURE, 16}));

// The swapchain format is the one the session picks; the view format is its non-sRGB counterpart.
struct FormatCase {
  std::vector<int64_t> mRuntimeFormats;
  DXGI_FORMAT mSwapchainFormat;
  DXGI_FORMAT mViewFormat;
};

// Formats print as their numeric DXGI values.
void PrintFormats(const std::vector<int64_t>& formats, std::ostream* out) {
  *out << "runtime formats";
  for (const auto format: formats) {
    *out << ' ' << format;
  }
}

void PrintTo(const FormatCase& c, std::ostream* out) {
  PrintFormats(c.mRuntimeFormats, out);
}

class CorvaneXrSessionFormatTest : public CorvaneXrSessionTest,
                                   public testing::WithParamInterface<FormatCase> {};

// The cases show the choice: sRGB BGRA wins over sRGB RGBA wherever the runtime lists it, and a
// runtime offering sRGB RGBA and plain BGRA gets sRGB RGBA, so the plain BGRA format is passed
// over.
TEST_P(CorvaneXrSessionFormatTest, PrefersBgraWhateverTheRuntimesOrder) {
  gFakeNextLayer.mSwapchainFormats = GetParam().mRuntimeFormats;
  const auto session = MakeSession();
  EXPECT_EQ(
    CorvaneXrSessionTestAccess::SwapchainFormat(session),
    std::make_pair(GetParam().mSwapchainFormat, GetParam().mViewFormat));
}

INSTANTIATE_TEST_SUITE_P(
  Formats,
  CorvaneXrSessionFormatTest,
  testing::Values(
    FormatCase {
      {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
      DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
      DXGI_FORMAT_B8G8R8A8_UNORM},
    FormatCase {
      {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
      DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
      DXGI_FORMAT_B8G8R8A8_UNORM},
    FormatCase {
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
      DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
      DXGI_FORMAT_R8G8B8A8_UNORM}));

struct FormatFailureCase {
  std::vector<int64_t> mRuntimeFormats;
  XrResult mEnumerateResult;
  const char* mMessage;
};

void PrintTo(const FormatFailureCase& c, std::ostream* out) {
  PrintFormats(c.mRuntimeFormats, out);
  *out << ", enumeration result " << c.mEnumerateResult;
}

class CorvaneXrSessionFormatFailureTest : public CorvaneXrSessionTest,
                                          public testing::WithParamInterface<FormatFailureCase> {};

// Format choice fails before any reference space is created, so a failed session leaves none to
// destroy.
TEST_P(CorvaneXrSessionFormatFailureTest, ThrowsAndCreatesNoSpace) {
  gFakeNextLayer.mSwapchainFormats = GetParam().mRuntimeFormats;
  gFakeNextLayer.mEnumerateSwapchainFormatsResult = GetParam().mEnumerateResult;
  // Only std::runtime_error is caught; any other exception escapes and fails the test.
  try {
    MakeSession();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), GetParam().mMessage);
  }
  EXPECT_TRUE(gFakeNextLayer.mCreatedSpaces.empty());
}

// Only non-sRGB formats, or none at all, give no supported format; a failed count reports the
// runtime's result, -2 for XR_ERROR_RUNTIME_FAILURE.
INSTANTIATE_TEST_SUITE_P(
  Failures,
  CorvaneXrSessionFormatFailureTest,
  testing::Values(
    FormatFailureCase {
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
      XR_SUCCESS,
      "No supported swapchain format"},
    FormatFailureCase {{}, XR_SUCCESS, "No supported swapchain format"},
    FormatFailureCase {
      {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
      XR_ERROR_RUNTIME_FAILURE,
      "Failed to count supported swapchain formats: -2"}));

// View and local are created before stage fails; the session then never queries system properties
// and holds no device, but keeps both spaces until it is destroyed.
TEST_F(CorvaneXrSessionTest, WithoutStageSpaceIsUnsupportedAndDestroysTheOtherSpaces) {
  gFakeNextLayer.mUnsupportedSpaces = {XR_REFERENCE_SPACE_TYPE_STAGE};
  LogCapture log;
  {
    const auto session = MakeSession();
    EXPECT_FALSE(CorvaneXrSessionTestAccess::IsSupported(session));
    EXPECT_FALSE(CorvaneXrSessionTestAccess::HasDevice(session));
    EXPECT_EQ(gFakeNextLayer.mCreatedSpaces.size(), 2u);
    EXPECT_EQ(gFakeNextLayer.mCalls["xrGetSystemProperties"], 0);
    EXPECT_TRUE(gFakeNextLayer.mDestroyedSpaces.empty());
  }
  // The failure is logged as exactly one error, with the runtime's result as a number.
  EXPECT_EQ(
    log.Count(fmt::format(
      "xrCreateReferenceSpace(STAGE) failed: {}", static_cast<int>(XR_ERROR_REFERENCE_SPACE_UNSUPPORTED))),
    1u);
  EXPECT_EQ(log.Count("ERROR"), 1u);
  EXPECT_EQ(log.Count("Session initialized"), 0u);
  EXPECT_EQ(log.Count("WARNING"), 0u);
  // Leaving the scope destroys each space that was created.
  EXPECT_EQ(gFakeNextLayer.mDestroyedSpaces, gFakeNextLayer.mCreatedSpaces);
}

// Moving the session into the map leaves the local one owning nothing: its destruction at the end
// of the block destroys no space, while the map's entry keeps its device and support.
TEST_F(CorvaneXrSessionTest, OnlyTheSessionInTheMapDestroysTheSpaces) {
  std::unordered_map<XrSession, CorvaneXrSession> sessions;
  {
    auto session = MakeSession();
    sessions.emplace(Session, std::move(session));
  }
  EXPECT_TRUE(gFakeNextLayer.mDestroyedSpaces.empty());
  EXPECT_TRUE(CorvaneXrSessionTestAccess::IsSupported(sessions.at(Session)));
  EXPECT_TRUE(CorvaneXrSessionTestAccess::HasDevice(sessions.at(Session)));

  sessions.clear();
  // Clearing the map destroys the moved session, which makes three destroy calls matching the
  // created spaces.
  EXPECT_EQ(gFakeNextLayer.mCalls["xrDestroySpace"], 3);
  EXPECT_EQ(gFakeNextLayer.mDestroyedSpaces, gFakeNextLayer.mCreatedSpaces);
}

}// namespace
