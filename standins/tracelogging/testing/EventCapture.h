#pragma once

// Records the events that the TraceLogging writer hands to ETW and decodes
// them by their self-describing metadata, as an ETW consumer would.

#include <TraceLoggingProvider.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CapturedField {
  std::string mName;
  uint8_t mInType {};
  // The value's bytes as written (a counted string without its count).
  std::string mValue;

  int32_t AsInt32() const;
  uint32_t AsUInt32() const;
  uint64_t AsUInt64() const;
  // Without the terminating zero.
  std::string AsAnsiString() const;
  std::wstring AsWideString() const;
};

struct CapturedEvent {
  TraceLoggingHProvider mProvider {};
  EVENT_DESCRIPTOR mDescriptor {};
  std::optional<GUID> mActivityId;
  std::optional<GUID> mRelatedActivityId;
  // The thread's current activity id while the event was written, which
  // ETW stamps on events written without an id of their own.
  GUID mThreadActivityId {};
  // The type byte of each data descriptor.
  std::vector<uint8_t> mDescriptorTypes;
  std::string mProviderTraits;
  std::string mMetadata;
  // The field values, all data descriptors after the two metadata blobs.
  std::string mPayload;

  // Decoded from the metadata and payload.
  std::string mName;
  std::vector<CapturedField> mFields;

  GUID EffectiveActivityId() const {
    return mActivityId ? *mActivityId : mThreadActivityId;
  }
  // Throws if the event has no such field.
  const CapturedField& Field(std::string_view name) const;
  std::vector<std::string> FieldNames() const;
};

// Decodes the name and fields; throws std::runtime_error when the metadata
// or the payload does not follow the format.
void DecodeEvent(CapturedEvent& event);

// Observes the writer while it exists.
class EventCapture {
 public:
  EventCapture();
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;
  ~EventCapture();

  // Decoded copies of the events so far.
  std::vector<CapturedEvent> Events() const;
  void Clear();

 private:
  static void Observe(
    void* context,
    TraceLoggingHProvider provider,
    const EVENT_DESCRIPTOR& descriptor,
    const GUID* activityId,
    const GUID* relatedActivityId,
    ULONG count,
    const EVENT_DATA_DESCRIPTOR* data);

  mutable std::mutex mMutex;
  std::vector<CapturedEvent> mEvents;
};

// Keeps activity ids per thread in place of the system's, and creates
// numbered ids (Data1 = 1, 2, ...).
class FakeActivityIds {
 public:
  FakeActivityIds();
  FakeActivityIds(const FakeActivityIds&) = delete;
  FakeActivityIds& operator=(const FakeActivityIds&) = delete;
  ~FakeActivityIds();

  static GUID Current();
  static uint32_t CreatedCount();
};

std::string ToString(const GUID& guid);
