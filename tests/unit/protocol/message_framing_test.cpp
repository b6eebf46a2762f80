/*
 * Checks how messages are cut out of a byte stream: a four-byte little-endian length, then that
 * many bytes of body. Memory stream pairs cover bodies that fit, bodies longer than the buffer and
 * peers that leave partway; a stream that hands out a few bytes at a time covers short reads. A
 * dropped body must still be consumed whole, because the next length is found only by its
 * position.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "tests/support/memory_stream.h"
#include "protocol/message_framing.h"
#include "protocol/stream_object.h"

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
    // Starts at a value none of the cases uses, so the check below shows that the length is set
    // even for a dropped message.
    uint32_t length = 99;
    EXPECT_EQ(ReadMessage(pair.first, buffer, CAPACITY, &length), c.expected) << c.length;
    EXPECT_EQ(length, c.length);
    // A dropped body promises nothing about the buffer's contents, and an empty one has no last
    // byte to look at.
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
    // Released before the read, so the reader meets the end of the data instead of blocking for
    // the rest.
    pair.second->Release();
    uint8_t buffer[CAPACITY];
    uint32_t length = 0;
    EXPECT_EQ(ReadMessage(pair.first, buffer, CAPACITY, &length), c.expected) << c.sent.size();
    pair.first->Release();
  }
}

// A stream that succeeds with at most `step` bytes a read, as a platform
// stream may; step 0 succeeds without moving anything.
class TrickleStream final : public StreamObject {
 public:
  TrickleStream(std::vector<uint8_t> bytes, uint32_t step) : bytes_(std::move(bytes)), step_(step) {}

  int32_t PLATFORM_CALL Read(void* buffer, uint32_t count, uint32_t* countRead) override {
    uint32_t n = count < step_ ? count : step_;
    // The position never passes the end, so this subtraction cannot wrap; at the end a read
    // succeeds with 0 bytes.
    if (n > bytes_.size() - at_) n = static_cast<uint32_t>(bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    *countRead = n;
    return STREAM_OK;
  }
  int32_t PLATFORM_CALL Write(const void*, uint32_t, uint32_t*) override { return STREAM_E_FAIL; }
  size_t consumed() const { return at_; }

 private:
  // The tests keep these streams on the stack, so the last release must not delete the object.
  void LastReleased() override {}
  std::vector<uint8_t> bytes_;
  uint32_t step_;
  size_t at_ = 0;
};

TEST(MessageFraming, ShortReadsAreContinuedAndAStallIsTheEnd) {
  // A 10-byte body, too long for the 8-byte buffer, then a 1-byte one. At step 3 the first length
  // already takes two reads, of 3 bytes and 1.
  const std::vector<uint8_t> wire = {0x0A, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                     0x01, 0x00, 0x00, 0x00, 0x42};
  for (uint32_t step : {1u, 3u}) {
    TrickleStream stream(wire, step);
    uint8_t buffer[CAPACITY];
    uint32_t length = 0;
    EXPECT_EQ(ReadMessage(&stream, buffer, CAPACITY, &length), MESSAGE_DROPPED) << step;
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(ReadMessage(&stream, buffer, CAPACITY, &length), MESSAGE_OK) << step;
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(buffer[0], 0x42) << step;
    EXPECT_EQ(ReadMessage(&stream, buffer, CAPACITY, &length), MESSAGE_PREFIX_FAILED)
        << "past the end the stream moves nothing";
  }
  // A successful read of nothing has to count as the end, or the reader would loop for ever.
  TrickleStream stalled(wire, 0);
  uint8_t buffer[CAPACITY];
  uint32_t length = 0;
  EXPECT_EQ(ReadMessage(&stalled, buffer, CAPACITY, &length), MESSAGE_PREFIX_FAILED);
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
