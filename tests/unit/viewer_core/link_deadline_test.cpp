// The link's time limit covers a whole message, however the handheld hands
// it over: a peer that trickles a reply a byte a second, or takes its time
// over each write, breaks the link once the limit is spent, measured on the
// link's own clock (a fake one here, so that no test waits).
#include <gtest/gtest.h>

#include <vector>

#include "protocol/byte_order.h"
#include "protocol/stream_object.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

// A handheld on a slow wire: each Read delivers one byte after `readCostMs`,
// each Write takes `writeCostMs`, on a clock of its own. A call given a
// time-out shorter than that fails after the time-out, as a socket stream's would.
class SlowStream final : public StreamObject {
 public:
  std::vector<uint8_t> reply;
  size_t delivered = 0;
  uint64_t clockMs = 0;
  uint64_t readCostMs = 1000;
  uint64_t writeCostMs = 0;

  static uint64_t now(void* context) { return static_cast<SlowStream*>(context)->clockMs; }

  int32_t PLATFORM_CALL Read(void* buffer, uint32_t count, uint32_t* countRead) override {
    *countRead = 0;
    if (!spend(readCostMs) || delivered >= reply.size() || count == 0) return STREAM_E_FAIL;
    static_cast<uint8_t*>(buffer)[0] = reply[delivered++];
    *countRead = 1;
    return STREAM_OK;
  }

  int32_t PLATFORM_CALL Write(const void*, uint32_t count, uint32_t* countWritten) override {
    *countWritten = 0;
    if (!spend(writeCostMs)) return STREAM_E_FAIL;
    *countWritten = count;
    return STREAM_OK;
  }

 private:
  bool spend(uint64_t costMs) {
    const uint32_t limit = readTimeoutMs();
    if (limit != 0 && limit < costMs) {
      clockMs += limit;
      return false;
    }
    clockMs += costMs;
    return true;
  }
  void LastReleased() override {}
};

// The agent's answer for an unchanged screen: length 16, all -1.
std::vector<uint8_t> unchangedReply() {
  std::vector<uint8_t> bytes(4 + FRAME_UPDATE_HEADER_SIZE, 0xFF);
  writeU32le(bytes.data(), FRAME_UPDATE_HEADER_SIZE);
  return bytes;
}

TEST(LinkDeadline, AFrameRequestEndsWithinTheLimitHoweverTheReplyTrickles) {
  struct Case {
    uint32_t limitMs;
    uint64_t readCostMs;
    uint64_t writeCostMs;
    bool broken;
  } cases[] = {
      {3000, 1000, 0, true},      // a byte a second: the viewer's 3 s run out after 3 bytes
      {3000, 0, 2000, true},      // the command's two writes take 4 s
      {3000, 100, 0, false},      // 20 bytes in 2 s: in time
      {30000, 1000, 0, false},    // a limit long enough for the whole trickle
      {0, 1000, 0, false},        // no limit: as long as the stream takes
  };
  FrameMirror mirror;
  ASSERT_EQ(CreateFrameMirror(&mirror), 1);
  for (const Case& c : cases) {
    SlowStream stream;
    stream.reply = unchangedReply();
    stream.readCostMs = c.readCostMs;
    stream.writeCostMs = c.writeCostMs;
    DeviceLink link;
    link.stream = &stream;
    link.timeLimitMs = c.limitMs;
    link.nowMs = SlowStream::now;
    link.clockContext = &stream;
    FrameReplyResult result;
    FetchFrameHigh(&mirror, &link, &result);
    EXPECT_EQ(link.broken, c.broken) << c.limitMs << " " << c.readCostMs << " " << c.writeCostMs;
    if (c.broken) {
      // The window waits no longer than its limit, and then gives the link up.
      EXPECT_LE(stream.clockMs, c.limitMs) << c.readCostMs << " " << c.writeCostMs;
    } else {
      EXPECT_EQ(result.outcome, FRAME_UNCHANGED);
      EXPECT_EQ(stream.delivered, stream.reply.size());
    }
    link.stream = nullptr;
  }
  ReleaseFrameMirror(&mirror);
}

}  // namespace
