// The agent's replies byte for byte against a plain per-pixel rendering of
// the steps: temporal XOR, each row XOR the row below, each unit XOR its
// right neighbour, the bounding box by words and column pairs, the box cut
// out and LZW-coded.
#include <gtest/gtest.h>

#include "agent/color_table.h"
#include "agent/lzw_encoder.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "tests/corpus/screen_corpus.h"
#include "tests/unit/agent/agent_fixture.h"
#include "tests/unit/agent/test_screens.h"

namespace {

using ReferenceReply = AgentFixture;

// The delta image as plain units: 16-bit pixels (High) or bytes (Low).
std::vector<uint32_t> referenceDelta(const Screen& before, const Screen& after, ColorMode mode,
                                     int32_t* unitsPerRow) {
  const bool high = mode == ColorMode::High;
  const int32_t units = high ? 240 : 120;
  *unitsPerRow = units;
  std::vector<uint32_t> d(units * 320);
  for (int32_t y = 0; y < 320; ++y) {
    for (int32_t k = 0; k < units; ++k) {
      uint32_t a, b;
      if (high) {
        a = before[240 * y + k];
        b = after[240 * y + k];
      } else {
        a = (ColorIndexFor(before[240 * y + 2 * k]) << 4) | ColorIndexFor(before[240 * y + 2 * k + 1]);
        b = (ColorIndexFor(after[240 * y + 2 * k]) << 4) | ColorIndexFor(after[240 * y + 2 * k + 1]);
      }
      d[units * y + k] = a ^ b;
    }
  }
  for (int32_t r = 0; r < 319; ++r) {
    for (int32_t k = 0; k < units; ++k) d[units * r + k] ^= d[units * (r + 1) + k];
  }
  for (int32_t r = 0; r < 320; ++r) {
    for (int32_t c = 0; c + 1 < units; ++c) d[units * r + c] ^= d[units * r + c + 1];
  }
  return d;
}

std::vector<uint8_t> referenceReply(const Screen& before, const Screen& after, ColorMode mode) {
  int32_t units = 0;
  const std::vector<uint32_t> d = referenceDelta(before, after, mode, &units);
  const bool high = mode == ColorMode::High;
  const int32_t unitsPerPair = high ? 2 : 1;  // a column pair: two pixels, one byte
  FrameUpdateHeader box;
  for (int32_t r = 0; r < 320; ++r) {
    for (int32_t k = 0; k < units; ++k) {
      if (d[units * r + k] == 0) continue;
      if (box.top < 0) box.top = r;
      box.bottom = r;
      const int32_t pair = k / unitsPerPair;
      if (box.left < 0 || 2 * pair < box.left) box.left = 2 * pair;
      if (2 * pair + 1 > box.right) box.right = 2 * pair + 1;
    }
  }
  std::vector<uint8_t> body(FRAME_UPDATE_HEADER_SIZE);
  SerializeFrameUpdateHeader(box, body.data());
  if (box.top < 0) return body;
  CodecImage image;
  image.width = (box.right - box.left + 1) * (high ? 2 : 1);
  image.height = box.bottom - box.top + 1;
  image.bitsPerPixel = high ? 8 : 4;
  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  std::vector<uint8_t> rows(stride * image.height);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t k = box.left / 2 * unitsPerPair; k <= box.right / 2 * unitsPerPair + unitsPerPair - 1; ++k) {
      const uint32_t unit = d[units * (box.top + y) + k];
      const int32_t at = stride * y + (k - box.left / 2 * unitsPerPair) * (high ? 2 : 1);
      if (high) writeU16le(&rows[at], static_cast<uint16_t>(unit));
      else rows[at] = static_cast<uint8_t>(unit);
    }
  }
  image.buffer = rows.data();
  // Room for the whole box even where it is more than one reply holds (two
  // photographs one after the other): the agent's reply is then its start.
  const CodeFlavour flavour = high ? CodeFlavour::High : CodeFlavour::Low;
  std::vector<uint8_t> payload(LzwEncodeBound(image.width, image.height, flavour));
  EXPECT_EQ(LzwEncode(image, flavour, payload.data(), static_cast<uint32_t>(payload.size())), LZW_OK);
  body.insert(body.end(), payload.begin(), payload.begin() + image.streamSize);
  return body;
}

// The agent's reply to `after` following `before`, in both modes, against
// the plain steps. A reply the plain steps make too large for one reply is
// cut short by the agent: then only its start is compared.
void expectRepliesMatch(AgentFixture* fixture, const char* what, const Screen& before, const Screen& after) {
  for (ColorMode mode : {ColorMode::High, ColorMode::Low}) {
    SCOPED_TRACE(std::string(what) + (mode == ColorMode::High ? " High" : " Low"));
    fixture->TearDown();
    fixture->SetUp();
    fixture->setUpLibrary();
    const uint8_t request = mode == ColorMode::High ? CMD_GET_FRAME_HIGH : CMD_GET_FRAME_LOW;
    fixture->sendCode(CMD_INIT);
    FakeLoadScreen(before.data());
    fixture->sendCode(request);
    fixture->closeViewerEnd();
    fixture->runWorker();
    fixture->pair = CreateMemoryStreamPair();
    FakeLoadScreen(after.data());
    fixture->sendCode(request);
    fixture->closeViewerEnd();
    fixture->runWorker();
    const std::vector<uint8_t> written = MemoryStreamWritten(fixture->pair.second);
    ASSERT_GE(written.size(), 4u);
    const std::vector<uint8_t> body(written.begin() + 4, written.end());
    const std::vector<uint8_t> expected = referenceReply(before, after, mode);
    // The agent ends a band where the next row, at its worst, might not fit:
    // a box within two such rows of the limit may be cut short too.
    const FrameUpdateHeader box = ParseFrameUpdateHeader(expected.data());
    const bool high = mode == ColorMode::High;
    const uint64_t rowBound =
        box.top < 0 ? 0
                    : LzwEncodeBound((box.right - box.left + 1) * (high ? 2 : 1), 1,
                                     high ? CodeFlavour::High : CodeFlavour::Low);
    if (expected.size() + 2 * rowBound <= RECEIVE_LIMIT) {
      EXPECT_EQ(body, expected);
    } else {
      EXPECT_LE(body.size(), RECEIVE_LIMIT);
      EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 12),
                std::vector<uint8_t>(expected.begin(), expected.begin() + 12))
          << "left, right and top as the whole box's";
    }
  }
}

TEST_F(ReferenceReply, RepliesMatchThePlainStepsByteForByte) {
  Screen sparse = SinglePixelScreen(120, 160, 0x1234);
  sparse[240 * 3 + 7] = 0xFFFF;
  sparse[240 * 300 + 200] = 0x8410;
  const struct {
    const char* what;
    Screen before, after;
  } cases[] = {
      {"first UI frame", Screen(76800, 0), UiScreen(1)},
      {"another UI screen", UiScreen(1), UiScreen(2)},
      {"clock tick", ClockScreen(61), ClockScreen(62)},
      {"gradient over UI", UiScreen(3), GradientScreen(2)},
      {"sparse pixels", Screen(76800, 0), sparse},
      {"back to black", UiScreen(4), Screen(76800, 0)},
  };
  for (const auto& c : cases) expectRepliesMatch(this, c.what, c.before, c.after);
}

TEST_F(ReferenceReply, RealScreensAndProgramSwitchesMatchThePlainSteps) {
  const std::vector<CorpusScreen> corpus = LoadScreenCorpus();
  ASSERT_FALSE(corpus.empty());
  for (size_t i = 0; i < corpus.size(); ++i) {
    const CorpusScreen& next = corpus[(i + 1) % corpus.size()];
    expectRepliesMatch(this, (corpus[i].name + " first frame").c_str(), Screen(76800, 0), corpus[i].pixels);
    expectRepliesMatch(this, (corpus[i].name + " -> " + next.name).c_str(), corpus[i].pixels, next.pixels);
  }
}

}  // namespace
