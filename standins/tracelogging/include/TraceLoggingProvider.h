#pragma once

// TraceLogging: self-describing ETW events written through EventWriteTransfer.
// Each event carries its provider's traits and its own metadata (event name,
// field names and types) in front of the field values, so ordinary ETW tools
// decode it without a manifest.
//
//   TRACELOGGING_DECLARE_PROVIDER(gProvider);
//   TRACELOGGING_DEFINE_PROVIDER(gProvider, "Company.Component", (guid...));
//   TraceLoggingRegister(gProvider);
//   TraceLoggingWrite(gProvider, "Event", TraceLoggingLevel(4),
//     TraceLoggingUInt64(value, "Field"));
//   TraceLoggingUnregister(gProvider);
//
// Unlike the Windows SDK's macros, an event's name and field names may also
// be run-time texts; its metadata is then assembled on the stack, only while
// a session listens.

#include <windows.h>

#include <evntprov.h>
#include <winmeta.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "TraceLoggingNameHash.h"

namespace tlg {

// One provider's registration and the enable state that ETW reports through
// the enable callback. Constant-initialised, so usable during static
// initialisation.
struct Provider {
  // UINT16 total size, then the nul-terminated name.
  const char* mTraits;
  GUID mId;
  REGHANDLE mRegHandle {};
  // 0: disabled; otherwise the most verbose enabled level plus 1.
  std::atomic<uint32_t> mLevelPlus1 {0};
  std::atomic<uint64_t> mKeywordAny {0};
  std::atomic<uint64_t> mKeywordAll {0};
};

template <size_t N>
constexpr std::array<char, N + 2> MakeProviderTraits(const char (&name)[N]) {
  static_assert(N + 2 <= 0xFFFF);
  std::array<char, N + 2> traits {};
  traits[0] = static_cast<char>((N + 2) & 0xFF);
  traits[1] = static_cast<char>((N + 2) >> 8);
  for (size_t i = 0; i < N; ++i) {
    traits[i + 2] = name[i];
  }
  return traits;
}

}// namespace tlg

using TraceLoggingHProvider = tlg::Provider*;

#define TRACELOGGING_DECLARE_PROVIDER(handle) \
  extern const TraceLoggingHProvider handle

// The provider id must be the name's ETW name-hash GUID; a definition with
// another id does not compile.
#define TRACELOGGING_DEFINE_PROVIDER(handle, providerName, providerId) \
  static_assert( \
    ::tlg::GuidsEqual( \
      ::tlg::MakeGuid providerId, ::tlg::NameHashGuid(providerName)), \
    "the provider id is not the name hash of " providerName); \
  static constexpr auto handle##TlgTraits \
    = ::tlg::MakeProviderTraits(providerName); \
  constinit static ::tlg::Provider handle##TlgStorage { \
    handle##TlgTraits.data(), ::tlg::MakeGuid providerId}; \
  extern const TraceLoggingHProvider handle = &handle##TlgStorage

HRESULT TraceLoggingRegister(TraceLoggingHProvider provider) noexcept;
void TraceLoggingUnregister(TraceLoggingHProvider provider) noexcept;

// Whether a listening session admits events of this level and keyword.
inline bool TraceLoggingProviderEnabled(
  TraceLoggingHProvider provider,
  uint8_t level,
  uint64_t keyword) noexcept {
  if (level >= provider->mLevelPlus1.load(std::memory_order_relaxed)) {
    return false;
  }
  if (keyword == 0) {
    return true;
  }
  const auto all = provider->mKeywordAll.load(std::memory_order_relaxed);
  return (keyword & provider->mKeywordAny.load(std::memory_order_relaxed))
    && (keyword & all) == all;
}

namespace tlg {

// Input types of the self-describing field metadata.
enum InType : uint8_t {
  InAnsiString = 2,
  InInt32 = 7,
  InUInt32 = 8,
  InInt64 = 9,
  InUInt64 = 10,
  InBool32 = 13,
  InCountedString = 22,
};

inline constexpr uint8_t EventMetadataType = 1;
inline constexpr uint8_t ProviderMetadataType = 2;

struct LevelOption {
  uint8_t mValue;
};
struct KeywordOption {
  uint64_t mValue;
};
struct OpcodeOption {
  uint8_t mValue;
};

template <class T, uint8_t In>
struct ScalarField {
  const char* mName;
  T mValue;
};

// Nul-terminated; the terminator is part of the value.
struct AnsiStringField {
  const char* mName;
  const char* mValue;
};

// A UINT16 byte count, then the UTF-16 text without terminator. Texts too
// long for the count are cut.
struct CountedWideStringField {
  CountedWideStringField(
    const char* name,
    const wchar_t* value,
    size_t length) noexcept
    : mName(name),
      mValue(value),
      mBytes(static_cast<uint16_t>(
        std::min<size_t>(length, 0xFFFF / sizeof(wchar_t)) * sizeof(wchar_t))) {
  }

  const char* mName;
  const wchar_t* mValue;
  uint16_t mBytes;
};

inline void ApplyOption(EVENT_DESCRIPTOR& descriptor, const LevelOption& o) {
  descriptor.Level = o.mValue;
}
inline void ApplyOption(EVENT_DESCRIPTOR& descriptor, const KeywordOption& o) {
  descriptor.Keyword |= o.mValue;
}
inline void ApplyOption(EVENT_DESCRIPTOR& descriptor, const OpcodeOption& o) {
  descriptor.Opcode = o.mValue;
}
template <class Field>
void ApplyOption(EVENT_DESCRIPTOR&, const Field&) {
}

template <class Arg>
constexpr size_t DataDescriptorCount = 1;
template <>
inline constexpr size_t DataDescriptorCount<LevelOption> = 0;
template <>
inline constexpr size_t DataDescriptorCount<KeywordOption> = 0;
template <>
inline constexpr size_t DataDescriptorCount<OpcodeOption> = 0;
template <>
inline constexpr size_t DataDescriptorCount<CountedWideStringField> = 2;

// Hands a complete event to ETW (and to an observer that tests install).
void WriteTransfer(
  TraceLoggingHProvider provider,
  const EVENT_DESCRIPTOR& descriptor,
  const GUID* activityId,
  const GUID* relatedActivityId,
  ULONG count,
  EVENT_DATA_DESCRIPTOR* data) noexcept;

// Lays out one event: the provider traits, the event metadata, then one or
// two data descriptors per field.
template <size_t DescriptorCount>
class EventBuilder {
 public:
  EventBuilder(TraceLoggingHProvider provider, const char* name) noexcept {
    Describe(provider->mTraits, TraitsSize(provider), ProviderMetadataType);
    Describe(mMetadata.data(), 0, EventMetadataType);
    mMetadataSize = 2;
    // No event tags.
    AppendMetadata("", 1);
    AppendMetadata(name, std::strlen(name) + 1);
  }

  void Add(const LevelOption&) noexcept {
  }
  void Add(const KeywordOption&) noexcept {
  }
  void Add(const OpcodeOption&) noexcept {
  }
  template <class T, uint8_t In>
  void Add(const ScalarField<T, In>& field) noexcept {
    AddFieldMetadata(field.mName, In);
    Describe(&field.mValue, sizeof(T), 0);
  }
  void Add(const AnsiStringField& field) noexcept {
    AddFieldMetadata(field.mName, InAnsiString);
    const char* value = field.mValue ? field.mValue : "";
    Describe(value, std::strlen(value) + 1, 0);
  }
  void Add(const CountedWideStringField& field) noexcept {
    AddFieldMetadata(field.mName, InCountedString);
    Describe(&field.mBytes, sizeof(field.mBytes), 0);
    Describe(field.mValue, field.mBytes, 0);
  }

  void Write(
    TraceLoggingHProvider provider,
    const EVENT_DESCRIPTOR& descriptor,
    const GUID* activityId,
    const GUID* relatedActivityId) noexcept {
    // An event whose metadata does not fit is dropped rather than cut.
    if (mMetadataSize > mMetadata.size()) {
      return;
    }
    mMetadata[0] = static_cast<char>(mMetadataSize & 0xFF);
    mMetadata[1] = static_cast<char>(mMetadataSize >> 8);
    mData[1].Size = static_cast<ULONG>(mMetadataSize);
    WriteTransfer(
      provider,
      descriptor,
      activityId,
      relatedActivityId,
      static_cast<ULONG>(mCount),
      mData.data());
  }

 private:
  static ULONG TraitsSize(TraceLoggingHProvider provider) noexcept {
    return static_cast<uint8_t>(provider->mTraits[0])
      | (static_cast<uint8_t>(provider->mTraits[1]) << 8);
  }

  void Describe(const void* data, size_t size, uint8_t type) noexcept {
    auto& descriptor = mData[mCount++];
    EventDataDescCreate(&descriptor, data, static_cast<ULONG>(size));
    // The low byte of Reserved is the descriptor's type.
    descriptor.Reserved = type;
  }

  void AppendMetadata(const char* bytes, size_t size) noexcept {
    if (mMetadataSize + size <= mMetadata.size()) {
      std::memcpy(mMetadata.data() + mMetadataSize, bytes, size);
    }
    mMetadataSize += size;
  }

  void AddFieldMetadata(const char* name, uint8_t inType) noexcept {
    AppendMetadata(name, std::strlen(name) + 1);
    AppendMetadata(reinterpret_cast<const char*>(&inType), 1);
  }

  std::array<char, 1024> mMetadata;
  size_t mMetadataSize {0};
  std::array<EVENT_DATA_DESCRIPTOR, DescriptorCount> mData;
  size_t mCount {0};
};

template <class... Args>
void WriteEvent(
  TraceLoggingHProvider provider,
  const char* name,
  const GUID* activityId,
  const GUID* relatedActivityId,
  const Args&... args) noexcept {
  EVENT_DESCRIPTOR descriptor {
    .Channel = WINEVENT_CHANNEL_TRACELOGGING,
    .Level = WINEVENT_LEVEL_VERBOSE,
  };
  (ApplyOption(descriptor, args), ...);
  if (!TraceLoggingProviderEnabled(
        provider, descriptor.Level, descriptor.Keyword)) {
    return;
  }
  EventBuilder<2 + (DataDescriptorCount<Args> + ... + 0)> event {
    provider, name};
  (event.Add(args), ...);
  event.Write(provider, descriptor, activityId, relatedActivityId);
}

}// namespace tlg

#define TraceLoggingLevel(level) ::tlg::LevelOption {(level)}
#define TraceLoggingKeyword(keyword) ::tlg::KeywordOption {(keyword)}
#define TraceLoggingOpcode(opcode) ::tlg::OpcodeOption {(opcode)}

#define TraceLoggingInt32(value, name) \
  ::tlg::ScalarField<INT32, ::tlg::InInt32> {(name), (value)}
#define TraceLoggingUInt32(value, name) \
  ::tlg::ScalarField<UINT32, ::tlg::InUInt32> {(name), (value)}
#define TraceLoggingInt64(value, name) \
  ::tlg::ScalarField<INT64, ::tlg::InInt64> {(name), (value)}
#define TraceLoggingUInt64(value, name) \
  ::tlg::ScalarField<UINT64, ::tlg::InUInt64> {(name), (value)}
#define TraceLoggingBool32(value, name) \
  ::tlg::ScalarField<INT32, ::tlg::InBool32> { \
    (name), static_cast<INT32>((value) ? 1 : 0)}
#define TraceLoggingString(value, name) \
  ::tlg::AnsiStringField {(name), (value)}
#define TraceLoggingCountedWideString(value, length, name) \
  ::tlg::CountedWideStringField {(name), (value), (length)}

// Writes an event when a session admits its level (default 5, verbose) and
// keyword (default 0, any).
#define TraceLoggingWrite(provider, eventName, ...) \
  ::tlg::WriteEvent( \
    (provider), (eventName), nullptr, nullptr __VA_OPT__(, ) __VA_ARGS__)
#define TraceLoggingWriteActivity( \
  provider, eventName, activityId, relatedActivityId, ...) \
  ::tlg::WriteEvent( \
    (provider), \
    (eventName), \
    (activityId), \
    (relatedActivityId)__VA_OPT__(, ) __VA_ARGS__)
