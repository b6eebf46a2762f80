// Calls a stream the way code built by another compiler would: through the
// object's first word, a table of plain functions taking the object as their
// first argument, by slot number. This is the layout the platform's COM
// interface fixes, whatever our own compiler does with C++ classes.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/memory_stream.h"
#include "protocol/stream_object.h"

namespace {

using QueryInterfaceSlot = int32_t(PLATFORM_CALL*)(void* self, const RapiGuid* iid, void** object);
using AddRefSlot = uint32_t(PLATFORM_CALL*)(void* self);
using ReleaseSlot = uint32_t(PLATFORM_CALL*)(void* self);
using ReadSlot = int32_t(PLATFORM_CALL*)(void* self, void* buffer, uint32_t count, uint32_t* got);
using WriteSlot = int32_t(PLATFORM_CALL*)(void* self, const void* buffer, uint32_t count,
                                          uint32_t* written);
using SeekSlot = int32_t(PLATFORM_CALL*)(void* self, int64_t move, uint32_t origin, uint64_t* at);
using SetRapiStatSlot = int32_t(PLATFORM_CALL*)(void* self, int32_t flag, uint32_t value);
using GetRapiStatSlot = int32_t(PLATFORM_CALL*)(void* self, int32_t flag, uint32_t* value);

constexpr int SLOT_QUERY_INTERFACE = 0;
constexpr int SLOT_ADD_REF = 1;
constexpr int SLOT_RELEASE = 2;
constexpr int SLOT_READ = 3;
constexpr int SLOT_WRITE = 4;
constexpr int SLOT_SEEK = 5;
constexpr int SLOT_SET_RAPI_STAT = 14;
constexpr int SLOT_GET_RAPI_STAT = 15;

template <typename Function>
Function slot(void* object, int index) {
  void* const* table = *static_cast<void* const* const*>(object);
  Function function;
  std::memcpy(&function, &table[index], sizeof function);
  return function;
}

TEST(StreamLayout, EverySlotIsWhereThePlatformCallsIt) {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  void* writer = pair.first;
  void* reader = pair.second;

  EXPECT_EQ(slot<AddRefSlot>(writer, SLOT_ADD_REF)(writer), 2u);
  EXPECT_EQ(slot<ReleaseSlot>(writer, SLOT_RELEASE)(writer), 1u);

  const uint8_t sent[3] = {0x09, 0x00, 0x7F};
  uint32_t written = 0;
  EXPECT_EQ(slot<WriteSlot>(writer, SLOT_WRITE)(writer, sent, 3, &written), STREAM_OK);
  EXPECT_EQ(written, 3u);
  uint8_t got[3] = {};
  uint32_t read = 0;
  EXPECT_EQ(slot<ReadSlot>(reader, SLOT_READ)(reader, got, 3, &read), STREAM_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::memcmp(got, sent, 3), 0);

  uint64_t at = 0;
  EXPECT_EQ(slot<SeekSlot>(reader, SLOT_SEEK)(reader, 0, 0, &at), STREAM_E_NOTIMPL);
  EXPECT_EQ(slot<SetRapiStatSlot>(reader, SLOT_SET_RAPI_STAT)(reader, RAPI_STREAM_TIMEOUT_READ, 1500),
            STREAM_OK);
  uint32_t timeout = 0;
  EXPECT_EQ(slot<GetRapiStatSlot>(reader, SLOT_GET_RAPI_STAT)(reader, RAPI_STREAM_TIMEOUT_READ, &timeout),
            STREAM_OK);
  EXPECT_EQ(timeout, 1500u);

  // The reader's last reference goes through slot 2 as well; the writer then
  // sees its peer gone.
  EXPECT_EQ(slot<ReleaseSlot>(reader, SLOT_RELEASE)(reader), 0u);
  EXPECT_TRUE(MemoryStreamReleased(pair.second));
  EXPECT_LT(slot<WriteSlot>(writer, SLOT_WRITE)(writer, sent, 1, &written), 0);
  pair.first->Release();
}

TEST(StreamLayout, QueryInterfaceAnswersTheStreamInterfacesOnly) {
  struct Case {
    const char* name;
    RapiGuid iid;
    int32_t result;
  };
  const Case cases[] = {
      {"IUnknown", IID_IUNKNOWN, STREAM_OK},
      {"ISequentialStream", IID_ISEQUENTIAL_STREAM, STREAM_OK},
      {"IStream", IID_ISTREAM, STREAM_OK},
      // IStream's IID with one byte changed is another interface.
      {"other", {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x47}}, STREAM_E_NOINTERFACE},
  };
  MemoryStreamPair pair = CreateMemoryStreamPair();
  void* stream = pair.first;
  auto query = slot<QueryInterfaceSlot>(stream, SLOT_QUERY_INTERFACE);
  for (const Case& c : cases) {
    void* object = &pair;  // must be overwritten either way
    EXPECT_EQ(query(stream, &c.iid, &object), c.result) << c.name;
    EXPECT_EQ(object, c.result == STREAM_OK ? stream : nullptr) << c.name;
    if (object != nullptr) {
      EXPECT_EQ(pair.first->Release(), 1u) << c.name;  // QueryInterface took a reference
    }
  }
  EXPECT_EQ(query(stream, &IID_ISTREAM, nullptr), STREAM_E_POINTER);
  pair.first->Release();
  pair.second->Release();
}

}  // namespace
