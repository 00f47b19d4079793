/*
 * Records and decodes events on the test side, and fakes activity ids. EventCapture installs the
 * static Observe as the writer's observer, and each written event is copied into a raw
 * CapturedEvent (traits, metadata, joined payload) under a mutex. Events later copies that list
 * and runs DecodeEvent, which walks the metadata's field names and in-types and slices the payload
 * to match. FakeActivityIds swaps in FakeControl, which keeps the current id in a thread-local and
 * numbers created ids from a shared atomic counter. ToString renders GUIDs in the braced form the
 * tests compare against.
 */
#include "EventCapture.h"

#include <TraceLoggingActivity.h>
#include <TraceLoggingTestHooks.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace {

// Copies the bytes at once, because the descriptors point into the writer's EventBuilder and the
// field arguments, which live only for the duration of the write.
std::string Bytes(const EVENT_DATA_DESCRIPTOR& descriptor) {
  return {
    reinterpret_cast<const char*>(static_cast<uintptr_t>(descriptor.Ptr)),
    descriptor.Size};
}

// Reads a nul-terminated text at offset, moving past the terminator.
std::string ReadText(const std::string& bytes, size_t& offset) {
  const auto end = bytes.find('\0', offset);
  if (end == std::string::npos) {
    throw std::runtime_error("unterminated text");
  }
  std::string text = bytes.substr(offset, end - offset);
  offset = end + 1;
  return text;
}

// Checks the range against the whole buffer, so a truncated payload throws instead of being read
// past its end.
std::string ReadBytes(const std::string& bytes, size_t& offset, size_t size) {
  if (offset + size > bytes.size()) {
    throw std::runtime_error("payload too short");
  }
  std::string value = bytes.substr(offset, size);
  offset += size;
  return value;
}

// The size must match exactly; reading a 4-byte field as UINT64 throws rather than padding the
// value.
template <class T>
T ReadAs(const std::string& value) {
  if (value.size() != sizeof(T)) {
    throw std::runtime_error("field has another size");
  }
  T result {};
  std::memcpy(&result, value.data(), sizeof(T));
  return result;
}

thread_local GUID tCurrentActivityId {};
std::atomic<uint32_t> gCreatedCount {0};

// Stands in for EventActivityIdControl. GET and SET act on this thread's id, GET_SET exchanges the
// given id with it, and CREATE returns ids with Data1 1, 2, ... without changing the current id.
// Any other code fails.
ULONG WINAPI FakeControl(ULONG code, LPGUID id) {
  switch (code) {
    case EVENT_ACTIVITY_CTRL_GET_ID:
      *id = tCurrentActivityId;
      return ERROR_SUCCESS;
    case EVENT_ACTIVITY_CTRL_SET_ID:
      tCurrentActivityId = *id;
      return ERROR_SUCCESS;
    case EVENT_ACTIVITY_CTRL_CREATE_ID:
      *id = GUID {++gCreatedCount, 0xFA4E, 0xAC71, {0x1D, 0, 0, 0, 0, 0, 0, 0}};
      return ERROR_SUCCESS;
    case EVENT_ACTIVITY_CTRL_GET_SET_ID:
      std::swap(*id, tCurrentActivityId);
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

}// namespace

int32_t CapturedField::AsInt32() const {
  return ReadAs<int32_t>(mValue);
}

uint32_t CapturedField::AsUInt32() const {
  return ReadAs<uint32_t>(mValue);
}

uint64_t CapturedField::AsUInt64() const {
  return ReadAs<uint64_t>(mValue);
}

std::string CapturedField::AsAnsiString() const {
  if (mInType != tlg::InAnsiString) {
    throw std::runtime_error("not an ANSI string");
  }
  // DecodeEvent always keeps the terminator in an ANSI value, so only the last byte is dropped.
  return mValue.substr(0, mValue.size() - 1);
}

std::wstring CapturedField::AsWideString() const {
  if (mInType != tlg::InCountedString) {
    throw std::runtime_error("not a counted UTF-16 string");
  }
  std::wstring text(mValue.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), mValue.data(), text.size() * sizeof(wchar_t));
  return text;
}

// A linear search, so when names are duplicated the first field wins.
const CapturedField& CapturedEvent::Field(std::string_view name) const {
  for (const auto& field: mFields) {
    if (field.mName == name) {
      return field;
    }
  }
  throw std::runtime_error(fmt::format("event has no field {}", name));
}

std::vector<std::string> CapturedEvent::FieldNames() const {
  std::vector<std::string> names;
  for (const auto& field: mFields) {
    names.push_back(field.mName);
  }
  return names;
}

void DecodeEvent(CapturedEvent& event) {
  const auto& meta = event.mMetadata;
  if (meta.size() < 4) {
    throw std::runtime_error("event metadata too short");
  }
  // The first two bytes hold the blob's own total size, little-endian and counting themselves; for
  // example, 0x2F for a 47-byte blob.
  if (ReadAs<uint16_t>(meta.substr(0, 2)) != meta.size()) {
    throw std::runtime_error("event metadata size does not match");
  }
  size_t offset = 2;
  // Tag bytes: read until one without the chain bit.
  while (offset < meta.size() && (meta[offset++] & 0x80)) {
  }
  event.mName = ReadText(meta, offset);
  event.mFields.clear();
  size_t payloadOffset = 0;
  // Each field is a nul-terminated name followed by one in-type byte. The payload offset advances
  // in step, so values must appear in the same order as their metadata.
  while (offset < meta.size()) {
    CapturedField field;
    field.mName = ReadText(meta, offset);
    field.mInType = static_cast<uint8_t>(ReadBytes(meta, offset, 1)[0]);
    if (field.mInType & 0xE0) {
      throw std::runtime_error("out types, tags and arrays are not used");
    }
    switch (field.mInType) {
      case tlg::InAnsiString: {
        // An ANSI value runs up to and including its first zero byte.
        const auto end = event.mPayload.find('\0', payloadOffset);
        if (end == std::string::npos) {
          throw std::runtime_error("unterminated ANSI string");
        }
        field.mValue
          = ReadBytes(event.mPayload, payloadOffset, end + 1 - payloadOffset);
        break;
      }
      case tlg::InInt32:
      case tlg::InUInt32:
      case tlg::InBool32:
        field.mValue = ReadBytes(event.mPayload, payloadOffset, 4);
        break;
      case tlg::InInt64:
      case tlg::InUInt64:
        field.mValue = ReadBytes(event.mPayload, payloadOffset, 8);
        break;
      case tlg::InCountedString: {
        // A counted string is a UINT16 byte count followed by that many bytes. Because Observe
        // joins the descriptors, the count and the text arrive next to each other.
        const auto bytes
          = ReadAs<uint16_t>(ReadBytes(event.mPayload, payloadOffset, 2));
        field.mValue = ReadBytes(event.mPayload, payloadOffset, bytes);
        break;
      }
      default:
        throw std::runtime_error(
          fmt::format("unexpected in type {}", field.mInType));
    }
    event.mFields.push_back(std::move(field));
  }
  // Leftover bytes mean the metadata describes fewer values than were written.
  if (payloadOffset != event.mPayload.size()) {
    throw std::runtime_error("payload longer than its fields");
  }
}

// Only one observer is installed at a time, and the destructor removes whichever one is installed.
EventCapture::EventCapture() {
  tlg::testing::SetWriteObserver(&EventCapture::Observe, this);
}

EventCapture::~EventCapture() {
  tlg::testing::SetWriteObserver(nullptr, nullptr);
}

// Copies under the lock and decodes outside it. Stored events stay raw, and a decoding error
// throws without the mutex held.
std::vector<CapturedEvent> EventCapture::Events() const {
  std::vector<CapturedEvent> events;
  {
    std::lock_guard lock {mMutex};
    events = mEvents;
  }
  for (auto& event: events) {
    DecodeEvent(event);
  }
  return events;
}

void EventCapture::Clear() {
  std::lock_guard lock {mMutex};
  mEvents.clear();
}

void EventCapture::Observe(
  void* context,
  TraceLoggingHProvider provider,
  const EVENT_DESCRIPTOR& descriptor,
  const GUID* activityId,
  const GUID* relatedActivityId,
  ULONG count,
  const EVENT_DATA_DESCRIPTOR* data) {
  CapturedEvent event {
    .mProvider = provider,
    .mDescriptor = descriptor,
  };
  if (activityId) {
    event.mActivityId = *activityId;
  }
  if (relatedActivityId) {
    event.mRelatedActivityId = *relatedActivityId;
  }
  // Read on the thread that calls the observer, through the activity-id control that
  // FakeActivityIds may have replaced.
  tlg::ActivityIdControl(EVENT_ACTIVITY_CTRL_GET_ID, &event.mThreadActivityId);
  // As EventBuilder lays them out, descriptor 0 is the provider traits and descriptor 1 the event
  // metadata. All later descriptors are field values, joined in order.
  for (ULONG i = 0; i < count; ++i) {
    event.mDescriptorTypes.push_back(
      static_cast<uint8_t>(data[i].Reserved & 0xFF));
    if (i == 0) {
      event.mProviderTraits = Bytes(data[i]);
    } else if (i == 1) {
      event.mMetadata = Bytes(data[i]);
    } else {
      event.mPayload += Bytes(data[i]);
    }
  }
  // The context is the EventCapture that installed the observer in its constructor.
  auto self = static_cast<EventCapture*>(context);
  std::lock_guard lock {self->mMutex};
  self->mEvents.push_back(std::move(event));
}

// Resets the counter but only this thread's id, since the id is thread-local.
FakeActivityIds::FakeActivityIds() {
  gCreatedCount = 0;
  tCurrentActivityId = {};
  tlg::testing::SetActivityIdControl(&FakeControl);
}

// Passing nullptr restores the system control. The fake id is cleared so the next fixture on this
// thread starts from zero.
FakeActivityIds::~FakeActivityIds() {
  tlg::testing::SetActivityIdControl(nullptr);
  tCurrentActivityId = {};
}

GUID FakeActivityIds::Current() {
  return tCurrentActivityId;
}

uint32_t FakeActivityIds::CreatedCount() {
  return gCreatedCount;
}

// Doubled braces print literally, giving the uppercase form such as
// {CE5FA4EA-AB00-5402-8B76-9F76AC858FB5}.
std::string ToString(const GUID& guid) {
  return fmt::format(
    "{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}",
    guid.Data1,
    guid.Data2,
    guid.Data3,
    guid.Data4[0],
    guid.Data4[1],
    guid.Data4[2],
    guid.Data4[3],
    guid.Data4[4],
    guid.Data4[5],
    guid.Data4[6],
    guid.Data4[7]);
}
