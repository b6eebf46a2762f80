#include <gtest/gtest.h>

#include <vector>

#include "protocol/memory_stream.h"
#include "protocol/message_framing.h"

namespace {

constexpr uint32_t CAPACITY = 8;

void writeRaw(IRAPIStream* end, const std::vector<uint8_t>& bytes) {
  end->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
}

TEST(MessageFraming, BodiesUpToTheBufferArriveLongerOnesAreDrainedInStep) {
  struct Case {
    uint32_t length;
    int32_t expected;
  } cases[] = {
      {0, MESSAGE_OK},
      {CAPACITY, MESSAGE_OK},
      {CAPACITY + 1, MESSAGE_DROPPED},
      {5 * CAPACITY + 3, MESSAGE_DROPPED},  // several buffer-fulls
  };
  for (const Case& c : cases) {
    MemoryStreamPair pair = CreateMemoryStreamPair();
    const std::vector<uint8_t> body(c.length, 0xAB);
    ASSERT_EQ(WriteMessage(pair.second, body.data(), c.length), STREAM_OK);
    const uint8_t next[] = {0x11, 0x22, 0x33};
    WriteMessage(pair.second, next, sizeof(next));

    uint8_t buffer[CAPACITY] = {};
    uint32_t length = 99;
    EXPECT_EQ(ReadMessage(pair.first, buffer, CAPACITY, &length), c.expected) << c.length;
    EXPECT_EQ(length, c.length);
    if (c.length > 0 && c.length <= CAPACITY) {
      EXPECT_EQ(buffer[c.length - 1], 0xAB);
    }
    EXPECT_EQ(ReadMessage(pair.first, buffer, CAPACITY, &length), MESSAGE_OK) << c.length;
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(buffer[2], 0x33) << "the next message starts in step after " << c.length;
    pair.first->Release();
    pair.second->Release();
  }
}

TEST(MessageFraming, APeerThatGoesMidMessageIsReportedByWhereItWent) {
  struct Case {
    std::vector<uint8_t> sent;
    int32_t expected;
  } cases[] = {
      {{}, MESSAGE_PREFIX_FAILED},
      {{0x05, 0x00}, MESSAGE_PREFIX_FAILED},                    // half a length
      {{0x05, 0x00, 0x00, 0x00, 0x01, 0x02}, MESSAGE_BODY_FAILED},  // a short body
      {{0x40, 0x00, 0x00, 0x00, 0x01}, MESSAGE_BODY_FAILED},    // a short oversize body
  };
  for (const Case& c : cases) {
    MemoryStreamPair pair = CreateMemoryStreamPair();
    writeRaw(pair.second, c.sent);
    pair.second->Release();
    uint8_t buffer[CAPACITY];
    uint32_t length = 0;
    EXPECT_EQ(ReadMessage(pair.first, buffer, CAPACITY, &length), c.expected) << c.sent.size();
    pair.first->Release();
  }
}

TEST(MessageFraming, AWriteToAGoneStreamFails) {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  pair.second->Release();
  const uint8_t code = 9;
  EXPECT_LT(WriteMessage(pair.first, &code, 1), 0);
  EXPECT_EQ(MemoryStreamWriteSizes(pair.first), (std::vector<uint32_t>{4, 1}))
      << "the body is still attempted after the length";
  pair.first->Release();
}

}  // namespace
