// The layer library as the OpenXR loader sees it: its one export, the
// negotiation, instance creation over the fake runtime, and the functions
// it hands out.

#include <gmock/gmock.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ApiLayerManifest.h"
#include "FakeRuntime.h"
#include "ImportReplacement.h"
#include "LayerLibrary.h"
#include "LogCapture.h"

namespace {

// FakeRuntime is a process-wide singleton, so it is reset on construction and on destruction.
// Otherwise instances, sessions, armed failures and hooks left by one test would change the
// results of the next.
class LoaderTest : public testing::Test {
 protected:
  LoaderTest() {
    FakeRuntime::Get().Reset();
  }
  ~LoaderTest() override {
    FakeRuntime::Get().Reset();
  }

  // Members are built in declaration order and destroyed in reverse. The capture is therefore
  // active for the whole life of mLayer, including its loading.
  LogCapture mLog;
  LayerLibrary mLayer;
};

// Walks the loaded image's PE headers in memory. The DOS header's e_lfanew leads to the 64-bit NT
// headers, whose export data directory gives the export directory's offset from the module base.
// Exactly one function and one name are allowed, and that name must be the negotiation function
// the manifest names.
TEST_F(LoaderTest, NegotiationIsTheOnlyExport) {
  const auto base = reinterpret_cast<const uint8_t*>(mLayer.Module());
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const auto& entry
    = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // A zero offset means the image exports nothing. Asserting here keeps the next line from reading
  // the DOS header as an export directory.
  ASSERT_NE(entry.VirtualAddress, 0u);
  const auto exports
    = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  ASSERT_EQ(exports->NumberOfFunctions, 1u);
  ASSERT_EQ(exports->NumberOfNames, 1u);
  // AddressOfNames is an offset from the base to an array of offsets, each again from the base, to
  // a NUL-terminated name; hence the second addition below.
  const auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  EXPECT_STREQ(
    reinterpret_cast<const char*>(base + names[0]),
    "CorvaneApp_xrNegotiateLoaderApiLayerInterface");
}

// The paths that the layer's own code creates or opens files at.
std::vector<std::filesystem::path> gOpenedFiles;
// The real CreateFileW, taken from the replaced import before any call can reach
// RecordingCreateFileW.
decltype(&CreateFileW) gCreateFileW {nullptr};

// Records the path and forwards every argument unchanged, so the layer still gets a working handle
// and its logging goes on undisturbed.
HANDLE WINAPI RecordingCreateFileW(
  LPCWSTR name,
  DWORD access,
  DWORD share,
  LPSECURITY_ATTRIBUTES security,
  DWORD disposition,
  DWORD flags,
  HANDLE templateFile) {
  gOpenedFiles.emplace_back(name);
  return gCreateFileW(name, access, share, security, disposition, flags, templateFile);
}

// The library is loaded under the loader lock, where finding folders and
// creating files can deadlock: loading logs nothing, and the log file is
// opened by the first call into the layer, before it logs anything.
TEST_F(LoaderTest, LogFileOpensAtTheNegotiationNotWhileLoading) {
  // The fixture loaded the library while capturing.
  EXPECT_THAT(mLog.Lines(), testing::IsEmpty());
  // Installed after the fixture loaded the library, so what gets recorded starts with the first
  // call into the layer below.
  const ImportReplacement createFile {
    mLayer.Module(), "CreateFileW", reinterpret_cast<void*>(&RecordingCreateFileW)};
  // Original yields the function the import pointed to before the replacement. The null check
  // stops the test rather than let a recorded call jump to null.
  gCreateFileW = createFile.Original<decltype(&CreateFileW)>();
  ASSERT_NE(gCreateFileW, nullptr);
  gOpenedFiles.clear();

  // Request performs the first negotiation, and the only file it may open is the log.
  mLayer.Request();
  ASSERT_EQ(gOpenedFiles.size(), 1u);
  EXPECT_EQ(gOpenedFiles[0].filename(), L"openxr-apilayer.log");
  // A copy, so the iterators below stay valid whatever is logged later. The attach line must come
  // before the negotiation logs its own name.
  const auto lines = mLog.Lines();
  const auto attached = std::ranges::find_if(lines, [](const auto& line) {
    return line.text.find("CorvaneXR attached to process") != std::string::npos;
  });
  const auto negotiation = std::ranges::find(
    lines, LogCapture::Line {"Verbose", "CorvaneApp_xrNegotiateLoaderApiLayerInterface"});
  ASSERT_NE(attached, lines.end());
  EXPECT_LT(attached, negotiation);

  // Only the first call opens it.
  const auto loaderInfo = DefaultLoaderInfo();
  auto request = EmptyApiLayerRequest();
  // A second negotiation on the same library opens no further file and logs no second attach line,
  // so the opening happens on the first call only.
  EXPECT_EQ(mLayer.Negotiate()(&loaderInfo, LayerName, &request), XR_SUCCESS);
  EXPECT_EQ(gOpenedFiles.size(), 1u);
  EXPECT_EQ(mLog.Count("CorvaneXR attached to process"), 1u);
}

// One way to spoil otherwise valid negotiation input. mBreak edits the loader info, the request or
// the layer name in place, and mError is text that the single logged error must contain.
struct NegotiationCase {
  const char* mName;
  void (*mBreak)(XrNegotiateLoaderInfo&, XrNegotiateApiLayerRequest&, std::string&);
  const char* mError;
};

// Each entry changes one thing from DefaultLoaderInfo, EmptyApiLayerRequest or LayerName. The
// struct type numbers in the messages are the enum values of the wrong types: 2 for the request
// type and 1 for the loader info type. Appending a single character to the name is refused too, so
// the name is compared whole, not as a prefix.
const NegotiationCase NegotiationCases[] {
  {"LoaderInfoType",
   [](auto& info, auto&, auto&) { info.structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST; },
   "Incorrect loaderInfo struct type: 2"},
  {"LoaderInfoVersion",
   [](auto& info, auto&, auto&) { info.structVersion = 2; },
   "Unsupported loaderInfo structVersion: 2"},
  {"LoaderInfoSize",
   [](auto& info, auto&, auto&) { info.structSize = 32; },
   "Incorrect loaderInfo structSize: 32"},
  {"RequestType",
   [](auto&, auto& request, auto&) { request.structType = XR_LOADER_INTERFACE_STRUCT_LOADER_INFO; },
   "Incorrect apiLayerRequest structType: 1"},
  {"RequestVersion",
   [](auto&, auto& request, auto&) { request.structVersion = 3; },
   "Unsupported apiLayerRequest structVersion: 3"},
  {"RequestSize",
   [](auto&, auto& request, auto&) { request.structSize = 56; },
   "Incorrect apiLayerRequest structSize: 56"},
  {"LibraryFileAsLayerName",
   [](auto&, auto&, auto& name) { name = "XR_APILAYER_app_corvane_Dazozev64"; },
   "Layer name mismatch:\n -XR_APILAYER_app_corvane_Overlay\n +XR_APILAYER_app_corvane_Dazozev64"},
  {"LongerLayerName",
   [](auto&, auto&, auto& name) { name += "2"; },
   "+XR_APILAYER_app_corvane_Overlay2"},
  {"ApiVersion2",
   [](auto& info, auto&, auto&) {
     // XR_MAKE_VERSION(2, 0, 0) puts major 2 in the top 16 bits: 2 << 48 = 562949953421312, the
     // number in the message. Versions are logged as raw 64-bit values.
     info.minApiVersion = info.maxApiVersion = XR_MAKE_VERSION(2, 0, 0);
   },
   "Unsupported OpenXR API version constraint: >= 562949953421312 && <= 562949953421312"},
  {"ApiVersion0",
   [](auto& info, auto&, auto&) {
     // XR_MAKE_VERSION(0, 9, 0) is 9 << 32 = 38654705664. A range below 1.0 is refused just as one
     // above 1.x is.
     info.minApiVersion = info.maxApiVersion = XR_MAKE_VERSION(0, 9, 0);
   },
   "Unsupported OpenXR API version constraint: >= 38654705664 && <= 38654705664"},
  {"InterfaceVersion2To3",
   [](auto& info, auto&, auto&) {
     // A range of 2 to 3 leaves out interface version 1, the one that the accepted negotiation
     // reports.
     info.minInterfaceVersion = 2;
     info.maxInterfaceVersion = 3;
   },
   "Unsupported OpenXR loader API version constraint: >= 2 && <= 3"},
};

// Each case starts from fresh defaults, so one case's change cannot leak into the next, and
// SCOPED_TRACE names the case in any failure.
TEST_F(LoaderTest, NegotiationRefusesEachWrongField) {
  for (const auto& testCase: NegotiationCases) {
    SCOPED_TRACE(testCase.mName);
    auto info = DefaultLoaderInfo();
    auto request = EmptyApiLayerRequest();
    std::string name {LayerName};
    testCase.mBreak(info, request, name);
    // Copied after the break, so the comparison below proves that a refused negotiation writes
    // nothing into the request, not even the broken field.
    const auto untouched = request;
    mLog.Clear();

    EXPECT_EQ(mLayer.Negotiate()(&info, name.c_str(), &request), XR_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(std::memcmp(&request, &untouched, sizeof(request)), 0);
    // Exactly one error line per refusal: one bad field gives one message and no follow-on errors.
    EXPECT_EQ(mLog.Count("ERROR: "), 1u);
    EXPECT_TRUE(mLog.Contains(testCase.mError)) << testing::PrintToString(mLog.Lines());
  }
}

// A range of exactly 1.1.0 is accepted, so any 1.x range passes, not only 1.0.
TEST_F(LoaderTest, NegotiationAcceptsAnyOneDotXRangeAndFillsTheRequest) {
  auto info = DefaultLoaderInfo();
  info.minApiVersion = info.maxApiVersion = XR_MAKE_VERSION(1, 1, 0);
  auto request = EmptyApiLayerRequest();
  ASSERT_EQ(mLayer.Negotiate()(&info, LayerName, &request), XR_SUCCESS);
  EXPECT_EQ(request.layerInterfaceVersion, 1u);
  // Major 1 in the top 16 bits, minor 0, patch 0x22 = 34. This is XR_MAKE_VERSION(1, 0, 34), the
  // same specVersion the layer reports among its properties.
  EXPECT_EQ(request.layerApiVersion, 0x0001000000000022u);
  EXPECT_NE(request.getInstanceProcAddr, nullptr);
  EXPECT_NE(request.createApiLayerInstance, nullptr);
  EXPECT_EQ(mLog.Count("ERROR: "), 0u);
}

// The test loader read the manifest by the loader's rules and loaded the
// library that it names; the manifest must describe that library.
TEST_F(LoaderTest, ManifestDescribesTheLayerThatTheLibraryReports) {
  // Manifest gives what the fixture's loader parsed. The checks below tie each field to what the
  // library itself reports, so the two cannot drift apart unnoticed.
  const auto& manifest = mLayer.Manifest();
  EXPECT_EQ(manifest.mName, LayerName);
  EXPECT_EQ(manifest.mNegotiateFunction, "CorvaneApp_xrNegotiateLoaderApiLayerInterface");
  // An installed layer's library lies beside its manifest.
  EXPECT_TRUE(std::filesystem::equivalent(
    manifest.mLibraryPath.parent_path(), LayerManifestPath().parent_path()));

  // Looked up with XR_NULL_HANDLE, as a loader may do before any instance exists.
  const auto enumerate = mLayer.Lookup<PFN_xrEnumerateApiLayerProperties>(
    XR_NULL_HANDLE, "xrEnumerateApiLayerProperties");
  XrApiLayerProperties properties {XR_TYPE_API_LAYER_PROPERTIES};
  uint32_t count {};
  ASSERT_EQ(enumerate(1, &count, &properties), XR_SUCCESS);
  EXPECT_EQ(manifest.mName, properties.layerName);
  EXPECT_EQ(manifest.mDescription, properties.description);
  EXPECT_EQ(manifest.mImplementationVersion, properties.layerVersion);
  // Only major and minor are compared. The manifest's api_version is a major.minor string, while
  // specVersion also carries a patch number.
  EXPECT_EQ(XR_VERSION_MAJOR(manifest.mApiVersion), XR_VERSION_MAJOR(properties.specVersion));
  EXPECT_EQ(XR_VERSION_MINOR(manifest.mApiVersion), XR_VERSION_MINOR(properties.specVersion));
}

// One change to the installed manifest, with the text that the parser's exception must contain for
// it.
struct ManifestBreak {
  const char* mName;
  const char* mKey;
  // The key's new JSON value; none leaves the key out.
  std::optional<std::string> mValue;
  const char* mRule;
};

// Each entry spoils one key. Values are raw JSON, so strings keep their quotes and an unquoted 3
// stays a number. The 256 description characters plus a terminator exceed the 256-byte description
// field of XrApiLayerProperties.
const ManifestBreak ManifestBreaks[] {
  // Loaders from 1.1.59 on read the implementation version as a whole number.
  {"DottedImplementationVersion", "implementation_version", R"("3.0.12.0")", "not a whole number"},
  {"NumericImplementationVersion", "implementation_version", "3", "not a manifest in JSON"},
  {"NoImplementationVersion", "implementation_version", {}, "\"implementation_version\" is missing"},
  {"LaterFileFormat", "file_format_version", R"("1.0.1")", "file format 1.0.1 is not 1.0.0"},
  {"NoName", "name", {}, "\"name\" is missing"},
  {"ApiVersionWithoutMinor", "api_version", R"("1")", "not a 1.x version"},
  {"ApiVersion2", "api_version", R"("2.0")", "not a 1.x version"},
  {"NoDescription", "description", {}, "\"description\" is missing"},
  {"LongDescription", "description", '"' + std::string(256, 'x') + '"', "does not fit"},
  {"LibraryElsewhere", "library_path", R"(".\\Missing.dll")", "finds no file"},
  {"LibraryOnTheSearchPath", "library_path", R"("XR_APILAYER_app_corvane_Dazozev64.dll")", "names no folder"},
  {"NoDisableVariable", "disable_environment", {}, "\"disable_environment\" is missing"},
  {"EmptyDisableVariable", "disable_environment", R"("")", "no variable name"},
};

// The manifest text with one key's value replaced or the key left out.
std::string BreakManifest(const std::string& text, const ManifestBreak& change) {
  // Matches "KEY", a colon, and then either a JSON string with its escapes or a bare token up to a
  // comma, brace or whitespace. For "name": "A\"B", the value group takes "A\"B" whole, escaped
  // quote included.
  const std::string member = R"("KEY"\s*:\s*("(?:[^"\\]|\\.)*"|[^,}\s]+))";
  const auto pattern = std::regex_replace(member, std::regex {"KEY"}, change.mKey);
  if (change.mValue) {
    // Replaces every match, so a key that appears in more than one object is changed in each.
    return std::regex_replace(
      text, std::regex {pattern}, fmt::format("\"{}\": {}", change.mKey, *change.mValue));
  }
  // Away with the comma after the member, or before the last one.
  const std::regex followed {pattern + R"(\s*,)"};
  if (std::regex_search(text, followed)) {
    return std::regex_replace(text, followed, "");
  }
  return std::regex_replace(text, std::regex {R"(,\s*)" + pattern}, "");
}

TEST_F(LoaderTest, ManifestsThatTheLoaderSkipsAreRefused) {
  // Read as raw bytes. The untouched text must parse first, so each refusal below comes from its
  // one change.
  std::ifstream file {LayerManifestPath(), std::ios::binary};
  std::stringstream stream;
  stream << file.rdbuf();
  const auto text = stream.str();
  const auto folder = LayerManifestPath().parent_path();
  ASSERT_NO_THROW(ParseImplicitApiLayerManifest(text, folder));

  for (const auto& change: ManifestBreaks) {
    SCOPED_TRACE(change.mName);
    const auto broken = BreakManifest(text, change);
    // Equal text would mean the pattern matched nothing and the case tested the unchanged
    // manifest.
    ASSERT_NE(broken, text);
    try {
      // The parser must throw std::runtime_error. A return is reported with the broken text, and
      // any other exception type escapes the catch and fails the test.
      ParseImplicitApiLayerManifest(broken, folder);
      ADD_FAILURE() << "accepted:\n" << broken;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr(change.mRule));
    }
  }
}

// Before any instance the layer has no next link. Enumerating extensions for all layers or for
// this one reports none, and another layer's name is not present. A call the layer does not
// implement is refused and logged, while one of its own is still returned.
TEST_F(LoaderTest, BeforeAnyInstanceOnlyTheLayersOwnFunctionsAreKnown) {
  const auto& request = mLayer.Request();
  const auto enumerate
    = mLayer.Lookup<PFN_xrEnumerateInstanceExtensionProperties>(
      XR_NULL_HANDLE, "xrEnumerateInstanceExtensionProperties");
  ASSERT_NE(enumerate, nullptr);
  // Preset to 99 so that a count the layer failed to write would show.
  uint32_t count {99};
  EXPECT_EQ(enumerate(nullptr, 0, &count, nullptr), XR_SUCCESS);
  EXPECT_EQ(count, 0u);
  count = 99;
  EXPECT_EQ(enumerate(LayerName, 0, &count, nullptr), XR_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(
    enumerate("XR_APILAYER_other", 0, &count, nullptr),
    XR_ERROR_API_LAYER_NOT_PRESENT);

  PFN_xrVoidFunction function {nullptr};
  mLog.Clear();
  EXPECT_EQ(
    request.getInstanceProcAddr(XR_NULL_HANDLE, "xrBeginFrame", &function),
    XR_ERROR_FUNCTION_UNSUPPORTED);
  // The refused lookup leaves the output pointer untouched, so it is still null.
  EXPECT_EQ(function, nullptr);
  EXPECT_TRUE(mLog.Contains(
    "ERROR: Unsupported OpenXR call 'xrBeginFrame' with instance 0x0000000000000000 and no next"));
  EXPECT_EQ(
    request.getInstanceProcAddr(XR_NULL_HANDLE, "xrEndFrame", &function),
    XR_SUCCESS);
  EXPECT_NE(function, nullptr);
}

// The two-call idiom: capacity 0 asks only for the count, which is 1. With room for three, only
// the first element is filled. The sentinel 42 left in the second shows the layer writes no
// further than the count it returns.
TEST_F(LoaderTest, LayerPropertiesFillOnlyTheFirstElement) {
  const auto enumerate = mLayer.Lookup<PFN_xrEnumerateApiLayerProperties>(
    XR_NULL_HANDLE, "xrEnumerateApiLayerProperties");
  ASSERT_NE(enumerate, nullptr);
  uint32_t count {};
  EXPECT_EQ(enumerate(0, &count, nullptr), XR_SUCCESS);
  EXPECT_EQ(count, 1u);

  XrApiLayerProperties properties[3] {};
  for (auto& element: properties) {
    element.type = XR_TYPE_API_LAYER_PROPERTIES;
    element.layerVersion = 42;
  }
  count = 0;
  EXPECT_EQ(enumerate(3, &count, properties), XR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(properties[0].layerName, LayerName);
  EXPECT_THAT(properties[0].description, testing::StartsWith("Overlay API layer for "));
  EXPECT_EQ(properties[0].specVersion, XR_MAKE_VERSION(1, 0, 34));
  EXPECT_EQ(properties[0].layerVersion, 0x03000000u);
  EXPECT_EQ(properties[1].layerVersion, 42u);
  EXPECT_STREQ(properties[1].layerName, "");

  // A wrong type in the first element fails validation before the count is written, so the preset
  // 7 survives.
  properties[0].type = XR_TYPE_INSTANCE_PROPERTIES;
  count = 7;
  EXPECT_EQ(enumerate(1, &count, properties), XR_ERROR_VALIDATION_FAILURE);
  EXPECT_EQ(count, 7u);
}

// Creating an instance logs the runtime and application details. Lookups of the layer's own calls
// must return addresses inside the layer module. Lookups of anything else must return exactly what
// FakeRuntime's own lookup gives, so those calls pass through with no wrapper.
TEST_F(LoaderTest, InstanceHandsOutTheFourInterceptedCallsAndPassesTheRestOn) {
  const auto instance = mLayer.CreateInstance();
  EXPECT_TRUE(mLog.Contains("OpenXR runtime: 'Corvane test runtime' v1.2.3"));
  EXPECT_TRUE(mLog.Contains("OpenXR application name: 'HelloXR'"));
  EXPECT_TRUE(mLog.Contains("OpenXR application version: 7"));
  EXPECT_TRUE(mLog.Contains("OpenXR engine name: 'Test engine'"));
  EXPECT_TRUE(mLog.Contains("OpenXR engine version: 9"));
  EXPECT_TRUE(mLog.Contains("Executable path: `"));

  const auto layerModule = mLayer.Module();
  const auto inLayer = [layerModule](PFN_xrVoidFunction function) {
    HMODULE module {nullptr};
    // FROM_ADDRESS maps a code address to the module that contains it, and UNCHANGED_REFCOUNT
    // takes no reference that would need releasing. On failure, module stays null and the function
    // counts as outside the layer.
    GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(function),
      &module);
    return module == layerModule;
  };
  for (const auto name:
       {"xrCreateSession",
        "xrDestroySession",
        "xrDestroyInstance",
        "xrEndFrame",
        "xrEnumerateApiLayerProperties",
        "xrEnumerateInstanceExtensionProperties"}) {
    SCOPED_TRACE(name);
    const auto function = mLayer.Lookup<PFN_xrVoidFunction>(instance, name);
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(inLayer(function));
  }
  for (const auto name: {"xrBeginFrame", "xrLocateSpace", "xrCreateSwapchain"}) {
    SCOPED_TRACE(name);
    PFN_xrVoidFunction expected {nullptr};
    FakeRuntime::GetInstanceProcAddr(instance, name, &expected);
    EXPECT_EQ(mLayer.Lookup<PFN_xrVoidFunction>(instance, name), expected);
  }
  // Not handed out through lookup; it is reached only through the negotiated request.
  EXPECT_EQ(
    mLayer.Lookup<PFN_xrVoidFunction>(instance, "xrCreateApiLayerInstance"), nullptr);

  // Once an instance exists, extensions of other layers come from below.
  const auto enumerate = mLayer.Lookup<PFN_xrEnumerateInstanceExtensionProperties>(
    instance, "xrEnumerateInstanceExtensionProperties");
  // With an instance, a null layer name counts the one extension reported below, while this
  // layer's own list stays empty.
  uint32_t count {};
  EXPECT_EQ(enumerate(nullptr, 0, &count, nullptr), XR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(enumerate(LayerName, 0, &count, nullptr), XR_SUCCESS);
  EXPECT_EQ(count, 0u);

  // Destroying removes the instance from FakeRuntime and from the layer. A second destroy is
  // therefore refused as unknown, with RUNTIME_FAILURE.
  const auto destroy = mLayer.Lookup<PFN_xrDestroyInstance>(instance, "xrDestroyInstance");
  EXPECT_EQ(destroy(instance), XR_SUCCESS);
  EXPECT_THAT(FakeRuntime::Get().mInstances, testing::IsEmpty());
  mLog.Clear();
  EXPECT_EQ(destroy(instance), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(mLog.Contains("ERROR: Unknown XrInstance"));
}

// The next link's failure code is returned as it is. The layer still keeps the next
// getInstanceProcAddr, so lookups with a null instance reach below. It keeps no instance entry,
// though: a session on the unset handle is refused as unknown, and FakeRuntime gets no session.
TEST_F(LoaderTest, FailedNextInstanceCreationIsReturnedAndKeepsNoState) {
  FakeRuntime::Get().mCreateInstanceResult = XR_ERROR_RUNTIME_FAILURE;
  XrInstance instance {XR_NULL_HANDLE};
  EXPECT_EQ(mLayer.CreateInstance(&instance), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(mLog.Contains("ERROR: Next xrCreateApiLayerIntance() failed."));

  // The next layer's lookup is known all the same.
  EXPECT_NE(mLayer.Lookup<PFN_xrVoidFunction>(XR_NULL_HANDLE, "xrBeginFrame"), nullptr);
  const auto createSession
    = mLayer.Lookup<PFN_xrCreateSession>(XR_NULL_HANDLE, "xrCreateSession");
  XrSessionCreateInfo info {XR_TYPE_SESSION_CREATE_INFO};
  XrSession session {XR_NULL_HANDLE};
  mLog.Clear();
  EXPECT_EQ(createSession(instance, &info, &session), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(mLog.Contains("ERROR: Unknown XrInstance"));
  EXPECT_THAT(FakeRuntime::Get().mSessions, testing::IsEmpty());
}

// A failing xrGetInstanceProperties suppresses the whole block of runtime, application and
// executable lines, not only the runtime line.
TEST_F(LoaderTest, InstancePropertiesFailureLogsNothingAboutTheRuntime) {
  FakeRuntime::Get().mGetInstancePropertiesResult = XR_ERROR_RUNTIME_FAILURE;
  mLayer.CreateInstance();
  EXPECT_FALSE(mLog.Contains("OpenXR runtime:"));
  EXPECT_FALSE(mLog.Contains("OpenXR application name:"));
  EXPECT_FALSE(mLog.Contains("Executable path:"));
}

// The runtime never handed out this handle. Both calls are refused by the layer with one error
// each, and the end-frame call never reaches FakeRuntime.
TEST_F(LoaderTest, SessionCallsWithUnknownHandlesDoNotReachTheRuntime) {
  const auto instance = mLayer.CreateInstance();
  const auto endFrame = mLayer.Lookup<PFN_xrEndFrame>(instance, "xrEndFrame");
  const auto destroySession
    = mLayer.Lookup<PFN_xrDestroySession>(instance, "xrDestroySession");
  const auto unknown = reinterpret_cast<XrSession>(uintptr_t {0xbad});
  XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};

  EXPECT_EQ(endFrame(unknown, &frame), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_EQ(destroySession(unknown), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_EQ(mLog.Count("ERROR: Unknown XrSession"), 2u);
  EXPECT_EQ(FakeRuntime::Get().mEndFrameCalls, 0u);
}

// A session whose create info carries no graphics binding is noted in the log, and its frames pass
// through unchanged. Two frames show that the pass-through lasts past the first one.
TEST_F(LoaderTest, SessionWithoutDirect3D11PassesFramesThroughUntilDestroyed) {
  const auto instance = mLayer.CreateInstance();
  const auto createSession = mLayer.Lookup<PFN_xrCreateSession>(instance, "xrCreateSession");
  const auto endFrame = mLayer.Lookup<PFN_xrEndFrame>(instance, "xrEndFrame");
  const auto destroySession
    = mLayer.Lookup<PFN_xrDestroySession>(instance, "xrDestroySession");

  XrSessionCreateInfo info {XR_TYPE_SESSION_CREATE_INFO};
  XrSession session {XR_NULL_HANDLE};
  ASSERT_EQ(createSession(instance, &info, &session), XR_SUCCESS);
  EXPECT_TRUE(mLog.Contains("Game is not using Direct3D 11 for OpenXR submission"));

  XrCompositionLayerProjection gameLayer {XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  const auto gameLayers
    = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&gameLayer);
  XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};
  frame.displayTime = 1234;
  frame.layerCount = 1;
  frame.layers = &gameLayers;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(endFrame(session, &frame), XR_SUCCESS);
  }
  const auto& frames = FakeRuntime::Get().mFrames;
  ASSERT_EQ(frames.size(), 2u);
  // The same header pointer, and only that one: the layer neither adds a layer of its own nor
  // copies the game's.
  EXPECT_THAT(frames.back().mLayers, testing::ElementsAre(gameLayers));
  EXPECT_EQ(frames.back().mDisplayTime, 1234);

  EXPECT_EQ(destroySession(session), XR_SUCCESS);
  EXPECT_THAT(FakeRuntime::Get().mSessions, testing::IsEmpty());
  mLog.Clear();
  // Once destroyed, the session is forgotten: its next frame is refused, and FakeRuntime's frame
  // count stays at 2.
  EXPECT_EQ(endFrame(session, &frame), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(mLog.Contains("ERROR: Unknown XrSession"));
  EXPECT_EQ(FakeRuntime::Get().mFrames.size(), 2u);
}

// The layer ties sessions to their instance. Destroying the instance without first destroying the
// session makes the session unknown.
TEST_F(LoaderTest, DestroyingTheInstanceTakesItsSessionsAlong) {
  const auto instance = mLayer.CreateInstance();
  const auto createSession = mLayer.Lookup<PFN_xrCreateSession>(instance, "xrCreateSession");
  const auto endFrame = mLayer.Lookup<PFN_xrEndFrame>(instance, "xrEndFrame");
  XrSessionCreateInfo info {XR_TYPE_SESSION_CREATE_INFO};
  XrSession session {XR_NULL_HANDLE};
  ASSERT_EQ(createSession(instance, &info, &session), XR_SUCCESS);
  XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};
  ASSERT_EQ(endFrame(session, &frame), XR_SUCCESS);

  ASSERT_EQ(
    mLayer.Lookup<PFN_xrDestroyInstance>(instance, "xrDestroyInstance")(instance),
    XR_SUCCESS);
  mLog.Clear();
  EXPECT_EQ(endFrame(session, &frame), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_TRUE(mLog.Contains("ERROR: Unknown XrSession"));
}

// A runtime that fails to destroy the instance keeps it, with its sessions:
// the game's calls on them still reach the runtime.
TEST_F(LoaderTest, FailedInstanceDestructionLeavesItsSessionsReachable) {
  auto& runtime = FakeRuntime::Get();
  const auto instance = mLayer.CreateInstance();
  const auto createSession = mLayer.Lookup<PFN_xrCreateSession>(instance, "xrCreateSession");
  const auto endFrame = mLayer.Lookup<PFN_xrEndFrame>(instance, "xrEndFrame");
  const auto destroySession
    = mLayer.Lookup<PFN_xrDestroySession>(instance, "xrDestroySession");
  const auto destroyInstance
    = mLayer.Lookup<PFN_xrDestroyInstance>(instance, "xrDestroyInstance");
  XrSessionCreateInfo info {XR_TYPE_SESSION_CREATE_INFO};
  XrSession session {XR_NULL_HANDLE};
  ASSERT_EQ(createSession(instance, &info, &session), XR_SUCCESS);

  // Arms a failure of xrDestroyInstance in FakeRuntime; the later destroy succeeds, so only this
  // attempt fails. The layer must keep the instance and its sessions, since the runtime still has
  // them.
  runtime.mFailures["xrDestroyInstance"] = {};
  EXPECT_EQ(destroyInstance(instance), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_THAT(runtime.mInstances, testing::ElementsAre(instance));

  // Cleared after the failed destroy, so the error count at the end covers only calls that must
  // succeed.
  mLog.Clear();
  XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};
  EXPECT_EQ(endFrame(session, &frame), XR_SUCCESS);
  EXPECT_EQ(runtime.mEndFrameCalls, 1u);
  EXPECT_EQ(destroySession(session), XR_SUCCESS);
  EXPECT_THAT(runtime.mSessions, testing::IsEmpty());
  EXPECT_EQ(destroyInstance(instance), XR_SUCCESS);
  EXPECT_THAT(runtime.mInstances, testing::IsEmpty());
  EXPECT_EQ(mLog.Count("ERROR"), 0u);
}

// A runtime that fails to destroy a session keeps it: the game's frames
// and its next attempt still reach the runtime.
TEST_F(LoaderTest, FailedSessionDestructionLeavesTheSessionReachable) {
  auto& runtime = FakeRuntime::Get();
  const auto instance = mLayer.CreateInstance();
  const auto createSession = mLayer.Lookup<PFN_xrCreateSession>(instance, "xrCreateSession");
  const auto endFrame = mLayer.Lookup<PFN_xrEndFrame>(instance, "xrEndFrame");
  const auto destroySession
    = mLayer.Lookup<PFN_xrDestroySession>(instance, "xrDestroySession");
  XrSessionCreateInfo info {XR_TYPE_SESSION_CREATE_INFO};
  XrSession session {XR_NULL_HANDLE};
  ASSERT_EQ(createSession(instance, &info, &session), XR_SUCCESS);

  mLog.Clear();
  // The log was cleared before this armed failure, so the failed destroy may add at most one error
  // line.
  runtime.mFailures["xrDestroySession"] = {};
  EXPECT_EQ(destroySession(session), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_THAT(runtime.mSessions, testing::ElementsAre(session));

  XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};
  EXPECT_EQ(endFrame(session, &frame), XR_SUCCESS);
  EXPECT_EQ(runtime.mEndFrameCalls, 1u);
  EXPECT_EQ(destroySession(session), XR_SUCCESS);
  EXPECT_THAT(runtime.mSessions, testing::IsEmpty());
  EXPECT_LE(mLog.Count("ERROR"), 1u) << testing::PrintToString(mLog.Lines());

  // Destroyed now, it is gone from the layer too.
  EXPECT_EQ(endFrame(session, &frame), XR_ERROR_RUNTIME_FAILURE);
  // The refused frame did not reach FakeRuntime, so the count is still 1.
  EXPECT_EQ(runtime.mEndFrameCalls, 1u);
  EXPECT_EQ(
    mLayer.Lookup<PFN_xrDestroyInstance>(instance, "xrDestroyInstance")(instance),
    XR_SUCCESS);
}

// The layer's own heap allocations fail while armed: every one, or only
// the next one.
std::atomic<bool> gFailEveryAllocation {false};
std::atomic<bool> gFailNextAllocation {false};
// The layer's original malloc, called for every allocation that is not made to fail.
decltype(&malloc) gMalloc {nullptr};

void* __cdecl FailingMalloc(size_t size) {
  // gFailEveryAllocation is checked first, and while it is set the one-shot flag is not consumed.
  // exchange(false) reads and disarms that flag in one step, so exactly one allocation fails even
  // with concurrent callers.
  if (gFailEveryAllocation || gFailNextAllocation.exchange(false)) {
    return nullptr;
  }
  return gMalloc(size);
}

// Both modes are armed from inside FakeRuntime's instance creation through mOnCreateInstance, so
// the runtime instance already exists when the layer's allocations start failing. The layer must
// then destroy it, return RUNTIME_FAILURE and leave the game's handle null.
TEST_F(LoaderTest, InstanceCreationOutOfMemoryFailsWithoutEndingTheGame) {
  const ImportReplacement malloc {mLayer.Module(), "malloc", reinterpret_cast<void*>(&FailingMalloc)};
  gMalloc = malloc.Original<decltype(&::malloc)>();
  ASSERT_NE(gMalloc, nullptr);
  auto& runtime = FakeRuntime::Get();
  // Pointers to the two flags. The hook captures the pointer, so the same code arms whichever mode
  // this pass tests. The flag is cleared right after the call, so the checks and the logging can
  // allocate again.
  for (const auto failing: {&gFailNextAllocation, &gFailEveryAllocation}) {
    SCOPED_TRACE(failing == &gFailNextAllocation ? "one allocation" : "every allocation");
    mLog.Clear();
    // From the moment the runtime's instance exists, which the game must
    // then not be left with.
    runtime.mOnCreateInstance = [failing] { *failing = true; };
    XrInstance instance {XR_NULL_HANDLE};
    const auto result = mLayer.CreateInstance(&instance);
    *failing = false;
    EXPECT_EQ(result, XR_ERROR_RUNTIME_FAILURE);
    EXPECT_EQ(instance, XR_NULL_HANDLE);
    EXPECT_THAT(runtime.mInstances, testing::IsEmpty());
    // Without any memory the line cannot be written.
    if (failing == &gFailNextAllocation) {
      EXPECT_TRUE(mLog.Contains(
        "ERROR: Unhandled exception in `xrCreateApiLayerInstance`: 'std::bad_alloc"))
        << testing::PrintToString(mLog.Lines());
    }
  }
  // Without clearing the hook, every later creation would arm a flag again. The final create and
  // destroy show that the failures left the layer usable.
  runtime.mOnCreateInstance = nullptr;

  // The layer goes on serving the game.
  const auto instance = mLayer.CreateInstance();
  EXPECT_EQ(
    mLayer.Lookup<PFN_xrDestroyInstance>(instance, "xrDestroyInstance")(instance), XR_SUCCESS);
}

// Games may create, destroy and submit on several threads at once; the
// layer's maps of instances and sessions must stay whole.
TEST_F(LoaderTest, ConcurrentCreationDestructionAndFramesKeepEverySession) {
  // 8 threads × 100 rounds × 4 sessions × 3 frames = 9600 end-frame calls, the count expected at
  // the end.
  constexpr int Threads = 8;
  constexpr int Rounds = 100;
  constexpr int Sessions = 4;
  constexpr int Frames = 3;
  auto& runtime = FakeRuntime::Get();
  // Frames are not recorded here, so the final check rests on mEndFrameCalls alone.
  runtime.mRecordFrames = false;
  const auto shared = mLayer.CreateInstance();
  // Looked up once through the shared instance and also called for the threads' own instances. The
  // earlier test shows these resolve to the layer's own entry points.
  const auto createSession = mLayer.Lookup<PFN_xrCreateSession>(shared, "xrCreateSession");
  const auto endFrame = mLayer.Lookup<PFN_xrEndFrame>(shared, "xrEndFrame");
  const auto destroySession = mLayer.Lookup<PFN_xrDestroySession>(shared, "xrDestroySession");
  const auto destroyInstance = mLayer.Lookup<PFN_xrDestroyInstance>(shared, "xrDestroyInstance");

  std::atomic<int> failures {0};
  const auto count = [&failures](XrResult result) {
    if (XR_FAILED(result)) {
      ++failures;
    }
  };
  {
    // A jthread joins on destruction, so leaving this block waits for every thread, and the checks
    // below see finished work. The lambdas capture by reference locals that outlive the block.
    std::vector<std::jthread> threads;
    for (int t = 0; t < Threads; ++t) {
      // Half the threads create and destroy an instance of their own
      // around each session; the others share one instance.
      threads.emplace_back([&, ownInstance = t % 2 == 0] {
        XrCompositionLayerProjection gameLayer {XR_TYPE_COMPOSITION_LAYER_PROJECTION};
        const auto layers = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&gameLayer);
        XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};
        frame.layerCount = 1;
        frame.layers = &layers;
        const XrSessionCreateInfo info {XR_TYPE_SESSION_CREATE_INFO};
        for (int round = 0; round < Rounds; ++round) {
          XrInstance instance {shared};
          if (ownInstance) {
            count(mLayer.CreateInstance(&instance));
          }
          // Value-initialised to null. A failed creation leaves a null handle whose later calls
          // fail too and add to failures.
          std::array<XrSession, Sessions> sessions {};
          for (auto& session: sessions) {
            count(createSession(instance, &info, &session));
          }
          for (int i = 0; i < Frames; ++i) {
            for (const auto session: sessions) {
              count(endFrame(session, &frame));
            }
          }
          for (const auto session: sessions) {
            count(destroySession(session));
          }
          if (ownInstance) {
            count(destroyInstance(instance));
          }
        }
      });
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(
    runtime.mEndFrameCalls, static_cast<uint32_t>(Threads * Rounds * Sessions * Frames));
  EXPECT_THAT(runtime.mSessions, testing::IsEmpty());
  // Only the shared instance is left, and it is destroyed last, after every thread has finished
  // with it.
  EXPECT_THAT(runtime.mInstances, testing::ElementsAre(shared));
  // Read only after the threads joined, as Lines requires.
  EXPECT_EQ(mLog.Count("ERROR"), 0u);
  EXPECT_EQ(destroyInstance(shared), XR_SUCCESS);
}

}// namespace
