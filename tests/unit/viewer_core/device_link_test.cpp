/*
 * Checks a DeviceLink from opening to closing, without a handheld. For sending, receiving and
 * closing, the link holds one end of an in-memory stream pair while the test plays the agent on
 * the other end, and the written bytes and write sizes are compared with the wire format. For
 * opening, the link's invoke and freeBuffer are replaced by fakes steered through globals, which
 * must be set before open() runs. Each message in either direction is a four-byte little-endian
 * length followed by its body.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "protocol/byte_order.h"
#include "protocol/limits.h"
#include "protocol/message_framing.h"
#include "tests/support/memory_stream.h"
#include "viewer/core/device_link.h"

namespace {

// The agent's side of a reply: the length prefix, then the body.
void writeReply(IRAPIStream* agent, uint32_t length, uint8_t fill) {
  std::vector<uint8_t> body(length, fill);
  WriteMessage(agent, body.data(), length);
}

struct LinkFixture : ::testing::Test {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  DeviceLink link;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(REPLY_BUFFER_SIZE);
  void SetUp() override { link.stream = pair.first; }
  // Starts from 0, so a reply that is dropped or cut short shows as 0.
  uint32_t receiveOne() {
    uint32_t length = 0;
    link.receive(buffer.data(), &length);
    return length;
  }
};

TEST_F(LinkFixture, CloseSendsQuitThenReleasesAndASecondCloseDoesNothing) {
  link.close();
  EXPECT_EQ(MemoryStreamWritten(pair.first), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x09}));
  // The prefix and the one-byte quit code are separate writes.
  EXPECT_EQ(MemoryStreamWriteSizes(pair.first), (std::vector<uint32_t>{4, 1}));
  EXPECT_TRUE(MemoryStreamReleased(pair.first));
  EXPECT_EQ(link.stream, nullptr);
  link.close();
  // Still the 4 + 1 bytes of the first close: with the stream pointer cleared, the second has
  // nowhere to write.
  EXPECT_EQ(MemoryStreamWritten(pair.first).size(), 5u);
}

TEST_F(LinkFixture, APacketGoesAsItsLengthThenItsNineBytesInTwoWrites) {
  // The nine bytes are one of code, four of param and four of data. The packed point keeps x in
  // the low half, so (10, 20) is 0x0014000A.
  link.sendPacket({CMD_MOUSE_DOWN, 1, PackDevicePoint(10, 20)});
  EXPECT_EQ(MemoryStreamWriteSizes(pair.first), (std::vector<uint32_t>{4, 9}));
  EXPECT_EQ(MemoryStreamWritten(pair.first), (std::vector<uint8_t>{
                                                 0x09, 0x00, 0x00, 0x00,  // length 9
                                                 0x04,                    // CMD_MOUSE_DOWN
                                                 0x01, 0x00, 0x00, 0x00,  // param
                                                 0x0A, 0x00, 0x14, 0x00,  // x 10, y 20
                                             }));
}

TEST_F(LinkFixture, RepliesUpToTheLimitAreKeptLargerOnesDroppedInStep) {
  struct Case {
    uint32_t length;
    uint32_t expected;
  } cases[] = {
      {16, 16},                                      // unchanged screen: returned, caller ignores it
      {RECEIVE_LIMIT, RECEIVE_LIMIT},                // exactly the limit is accepted
      {RECEIVE_LIMIT + 1, 0},                        // one more is dropped
      {REPLY_BUFFER_SIZE + 1, 0},                    // larger than the buffer: read and dropped
      {3 * REPLY_BUFFER_SIZE + 17, 0},
  };
  for (const Case& c : cases) {
    // Writing from a thread of its own lets the link read while a body is still being written, so
    // the test does not depend on the stream holding a whole reply.
    std::thread agent([&] {
      writeReply(pair.second, c.length, 0xAB);
      writeReply(pair.second, 20, 0x5A);  // the next reply must still start in step
    });
    EXPECT_EQ(receiveOne(), c.expected) << c.length;
    // If a dropped body were not read to its end, its 0xAB filler would be taken for the next
    // length.
    EXPECT_EQ(receiveOne(), 20u) << "after " << c.length;
    EXPECT_EQ(buffer[19], 0x5A);
    agent.join();
  }
  // An oversize reply is dropped without giving up the link.
  EXPECT_FALSE(link.broken);
}

TEST_F(LinkFixture, ABodyCutShortByThePeerGivesLengthZero) {
  uint8_t prefix[4];
  writeU32le(prefix, 100);
  // The prefix promises 100 bytes; the second write supplies only 4 of them, and the release then
  // ends the stream.
  pair.second->Write(prefix, 4, nullptr);
  pair.second->Write(prefix, 4, nullptr);
  pair.second->Release();
  EXPECT_EQ(receiveOne(), 0u);
  EXPECT_TRUE(link.broken);
  EXPECT_EQ(receiveOne(), 0u);
}

// A default link has no stream, and each call below has to return without touching one.
TEST(DeviceLinkAbsent, EveryOperationButOpenDoesNothing) {
  DeviceLink link;
  uint8_t buffer[4] = {};
  uint32_t length = 0;
  link.receive(buffer, &length);
  EXPECT_EQ(length, 0u);
  const uint8_t code = 2;
  link.send(&code, 1);
  link.close();
  EXPECT_EQ(link.stream, nullptr);
}

// open() hands back the invoke's own result; a success without a stream is a failure.
int32_t g_invokeResult = 0;
// The fakes take no context argument, so their settings and findings live in globals.
bool g_invokeGivesStream = false;
IRAPIStream* g_invokeStream = nullptr;
uint8_t g_output[4];
void* g_freed = nullptr;

int32_t fakeInvoke(const wchar_t* dll, const wchar_t* function, uint32_t, const uint8_t*,
                   uint32_t* outputSize, uint8_t** output, IRAPIStream** stream, uint32_t) {
  EXPECT_STREQ(dll, L"\\Windows\\tidewell_a.dll");
  EXPECT_STREQ(function, L"Tidewell");
  *stream = g_invokeGivesStream ? g_invokeStream : nullptr;
  *output = g_output;  // an output the agent never sends must still be freed
  *outputSize = sizeof(g_output);
  return g_invokeResult;
}

int32_t fakeFreeBuffer(void* buffer) {
  g_freed = buffer;
  return 0;
}

// A positive result is not a failure by itself: 5 with a stream succeeds, while 2, 120 and 1064
// fail even with one. Result 0 without a stream turns into RAPI_E_FAIL, but a failing result
// without a stream is handed back as it is.
TEST(DeviceLinkOpen, ResultIsTheInvokeOutcome) {
  struct Case {
    int32_t result;
    bool stream;
    int32_t expected;
    bool failed;
  } cases[] = {
      {0, true, 0, false},        {5, true, 5, false},           {2, true, 2, true},
      {120, true, 120, true},     {1064, true, 1064, true},      {-5, true, -5, true},
      {0, false, RAPI_E_FAIL, true}, {2, false, 2, true},        {RAPI_E_BUSY, false, RAPI_E_BUSY, true},
  };
  for (const Case& c : cases) {
    MemoryStreamPair pair = CreateMemoryStreamPair();
    g_invokeResult = c.result;
    g_invokeGivesStream = c.stream;
    g_invokeStream = pair.first;
    // Cleared for each case, or the pointer freed in the previous one would satisfy the last
    // check.
    g_freed = nullptr;
    DeviceLink link;
    link.invoke = fakeInvoke;
    link.freeBuffer = fakeFreeBuffer;
    const int32_t result = link.open();
    EXPECT_EQ(result, c.expected) << c.result << " " << c.stream;
    EXPECT_EQ(RapiInvokeFailed(result), c.failed) << c.result << " " << c.stream;
    EXPECT_EQ(link.stream, c.stream ? pair.first : nullptr) << "a stream that came back stays";
    EXPECT_EQ(g_freed, g_output);
  }
}

}  // namespace
