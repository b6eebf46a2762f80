// Bad input of every kind the system takes in, walked as tables, each case
// with the outcome it must have: ignored, a clean end or a clear error. The
// components' own tests go deeper into each; this is the one place that
// holds them side by side. Also built under ASan/UBSan, which turn any
// out-of-bounds access into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "agent/agent_state.h"
#include "agent/lzw_encoder.h"
#include "agent/receive_thread.h"
#include "codec/code_stream.h"
#include "handheld/device_root.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/frame_update.h"
#include "protocol/limits.h"
#include "rapi/rapi_wire.h"
#include "tests/fuzz/scripted_stream.h"
#include "tests/unit/agent/fake_platform.h"
#include "tests/unit/codec/code_sequence.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/recorder.h"
#include "viewer/core/recording_file.h"

namespace {

// The declared length is independent of the body, so a test can announce more bytes than it sends.
// The prefix is little-endian and does not count itself.
std::vector<uint8_t> framed(const std::vector<uint8_t>& body, uint32_t length) {
  std::vector<uint8_t> bytes(LENGTH_PREFIX_SIZE);
  writeU32le(bytes.data(), length);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// The well-formed case, where the prefix tells the truth about the body.
std::vector<uint8_t> framed(const std::vector<uint8_t>& body) {
  return framed(body, static_cast<uint32_t>(body.size()));
}

// Puts the header in front of the payload with no check of the edges, since most callers want a
// header that breaks the rules.
std::vector<uint8_t> replyBody(int32_t left, int32_t right, int32_t top, int32_t bottom,
                               const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> body(FRAME_UPDATE_HEADER_SIZE);
  SerializeFrameUpdateHeader({left, right, top, bottom}, body.data());
  body.insert(body.end(), payload.begin(), payload.end());
  return body;
}

// The worked High example: one row of four zero bytes.
const std::vector<uint8_t> HIGH_EXAMPLE = {0x80, 0x00, 0x20, 0x40, 0x08, 0x08};

// Holds a viewer-side mirror and a snapshot of its screen copy. Each case calls refill, applies
// one reply and then compares the copy with the snapshot, so a missing refill would let the writes
// of one case count against the next.
class ViewerMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateFrameMirror(&mirror_), 1);
    refill();
  }
  void TearDown() override { ReleaseFrameMirror(&mirror_); }

  // A screen copy of known content, before each case.
  void refill() {
    // Because 31 is odd, any 256 consecutive bytes all differ, so a stray write of a constant, or
    // bytes copied from a neighbouring position, shows up in the comparison.
    for (uint32_t i = 0; i < SCREEN_BYTES; ++i) mirror_.screenCopy[i] = static_cast<uint8_t>(i * 31 + 7);
    before_.assign(mirror_.screenCopy, mirror_.screenCopy + SCREEN_BYTES);
  }

  bool copyUnchanged() const { return std::equal(before_.begin(), before_.end(), mirror_.screenCopy); }

  // Nothing right of column `right` or below row `bottom` may change (High).
  bool changedOnlyWithin(int32_t right, int32_t bottom) const {
    // Only the right and the bottom are bounded. The agent XORs each pixel with its right
    // neighbour and each row with the row below, so undoing that carries a change to the left and
    // upwards, and bytes there may differ. For right 15 and bottom 102, rows 0 to 102 are checked
    // from byte 32 and the later rows from byte 0.
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
      const int32_t from = y > bottom ? 0 : 2 * (right + 1);
      for (int32_t b = from; b < static_cast<int32_t>(HIGH_ROW_BYTES); ++b) {
        const size_t i = HIGH_ROW_BYTES * y + b;
        if (mirror_.screenCopy[i] != before_[i]) return false;
      }
    }
    return true;
  }

  FrameMirror mirror_;
  std::vector<uint8_t> before_;
};

// --- Rectangles a correct agent never sends: ignored, nothing written.

TEST_F(ViewerMirror, RectanglesOutsideTheRulesAreIgnored) {
  // Edges are inclusive and columns come in pairs, so a legal box has an even left and an odd
  // right, as in 0 to 1. The INT32 cases have widths or heights that do not fit 32 bits when
  // computed as right - left + 1, where a wrapped result could pass for a small number. Edges all
  // at -1 mean no change only when the body is a header alone; with a payload they are a bad
  // rectangle.
  const struct {
    const char* name;
    int32_t left, right, top, bottom;
    int32_t outcome;
  } CASES[] = {
      {"smallest, top left", 0, 1, 0, 0, FRAME_APPLIED},
      {"smallest, bottom right", 238, 239, 319, 319, FRAME_APPLIED},
      {"whole screen", 0, 239, 0, 319, FRAME_APPLIED},
      {"right beyond the screen", 238, 241, 0, 0, FRAME_BAD_RECTANGLE},
      {"bottom beyond the screen", 0, 1, 319, 320, FRAME_BAD_RECTANGLE},
      {"left negative", -2, 1, 0, 0, FRAME_BAD_RECTANGLE},
      {"top negative", 0, 1, -1, 0, FRAME_BAD_RECTANGLE},
      {"columns inverted", 4, 1, 0, 0, FRAME_BAD_RECTANGLE},
      {"rows inverted", 0, 1, 5, 4, FRAME_BAD_RECTANGLE},
      {"zero width", 2, 2, 0, 0, FRAME_BAD_RECTANGLE},
      {"odd width", 0, 2, 0, 0, FRAME_BAD_RECTANGLE},
      {"odd left", 1, 2, 0, 0, FRAME_BAD_RECTANGLE},
      {"right at INT32_MAX", 0, INT32_MAX, 0, 0, FRAME_BAD_RECTANGLE},
      {"left at INT32_MIN", INT32_MIN, 1, 0, 0, FRAME_BAD_RECTANGLE},
      {"width overflowing", INT32_MIN, INT32_MAX, 0, 0, FRAME_BAD_RECTANGLE},
      {"bottom at INT32_MAX", 0, 1, 0, INT32_MAX, FRAME_BAD_RECTANGLE},
      {"height overflowing", 0, 1, INT32_MIN, INT32_MAX, FRAME_BAD_RECTANGLE},
      {"all -1 with a payload", -1, -1, -1, -1, FRAME_BAD_RECTANGLE},
  };
  for (const auto& c : CASES) {
    // One refill serves both modes, since a refused rectangle must leave the copy as it was in
    // either of them.
    refill();
    const std::vector<uint8_t> body = replyBody(c.left, c.right, c.top, c.bottom, HIGH_EXAMPLE);
    for (ColorMode mode : {ColorMode::High, ColorMode::Low}) {
      const FrameReplyResult result =
          ApplyFrameReply(&mirror_, mode, body.data(), static_cast<uint32_t>(body.size()));
      // The outcome judges the rectangle only. The payload is a High stream and is applied in Low
      // too, so the decode result is not compared here.
      EXPECT_EQ(result.outcome, c.outcome) << c.name;
      if (c.outcome == FRAME_BAD_RECTANGLE) {
        EXPECT_TRUE(copyUnchanged()) << c.name;
      }
    }
  }
}

// --- Payloads that do not decode: applied as far as they decode, never
// beyond the rectangle.

TEST_F(ViewerMirror, BadPayloadsStayInsideTheirRectangle) {
  const CodeFlavour high = CodeFlavour::High;
  // In these streams 256 clears the table, 257 ends the stream and 258 is the first free entry. In
  // the second case 258 is used while it is being defined and stands for 65 65; with the 65 on
  // either side that makes the four symbols wanted. In the fourth, 65, 258 and 259 would give 1 +
  // 2 + 3 = 6 symbols, and the decoder stops at four with LZW_OK. The empty payload has one byte,
  // because a body of 16 bytes would count as unchanged, and 8 bits are too few for a 9-bit code.
  const struct {
    const char* name;
    std::vector<uint8_t> payload;
    int32_t decodeResult;
  } CASES[] = {
      {"code above the next free entry", PackCodes({{256, 9}, {65, 9}, {300, 9}}, high), LZW_BAD_STREAM},
      {"code equal to the next free entry", PackCodes({{256, 9}, {65, 9}, {258, 9}, {65, 9}, {257, 9}}, high), LZW_OK},
      {"first code after a clear above the symbols", PackCodes({{256, 9}, {300, 9}}, high), LZW_BAD_STREAM},
      {"string longer than the rows left", PackCodes({{256, 9}, {65, 9}, {258, 9}, {259, 9}}, high), LZW_OK},
      {"end code before the last row", PackCodes({{256, 9}, {65, 9}, {257, 9}}, high), LZW_ENDED_EARLY},
      {"empty payload", {0}, LZW_ENDED_EARLY},
  };
  for (const auto& c : CASES) {
    refill();
    // Two pixels of one row: four symbols.
    const std::vector<uint8_t> body = replyBody(0, 1, 0, 0, c.payload);
    const FrameReplyResult result =
        ApplyFrameReply(&mirror_, ColorMode::High, body.data(), static_cast<uint32_t>(body.size()));
    // A broken payload still counts as applied, since the rectangle was good; the fault is
    // reported in decodeResult alone.
    EXPECT_EQ(result.outcome, FRAME_APPLIED) << c.name;
    EXPECT_EQ(result.decodeResult, c.decodeResult) << c.name;
    EXPECT_TRUE(changedOnlyWithin(1, 0)) << c.name;
  }

  // A table filled with no clear, over a wide rectangle: stops at the last entry.
  refill();
  std::vector<CodeWord> codes = {{256, 9}};
  // Widths as the decoder grows them: every code but the first defines an
  // entry, and High widens one code early.
  int32_t width = 9, nextFree = HIGH_FIRST_FREE_CODE, threshold = 511;
  // The first code after the clear defines no entry, so 3845 codes define 3844. Starting from 258,
  // a 12-bit code has room for only 3838, so the stream runs past a full table. Each code stands
  // for a single byte, and the 20 rows need 9600, so the rectangle is not filled first.
  for (int32_t n = 0; n < 3845; ++n) {
    codes.push_back({n % 256, width});
    if (n == 0) continue;
    // A code is written at the current width before the entry it defines is counted. Code n = 253
    // brings the next free entry to 511, so it is the last with 9 bits and n = 254 is the first
    // with 10. The next steps come at 1023 and 2047, until MAX_CODE_BITS stops the growth.
    if (++nextFree >= threshold && width < MAX_CODE_BITS) {
      ++width;
      threshold = 2 * threshold + 1;
    }
  }
  const std::vector<uint8_t> body = replyBody(0, 239, 0, 19, PackCodes(codes, high));
  const FrameReplyResult result =
      ApplyFrameReply(&mirror_, ColorMode::High, body.data(), static_cast<uint32_t>(body.size()));
  EXPECT_EQ(result.outcome, FRAME_APPLIED);
  EXPECT_NE(result.decodeResult, LZW_OK);
  EXPECT_TRUE(changedOnlyWithin(239, 19));
}

TEST_F(ViewerMirror, LowStreamsWithAnImpossibleCodeWidthWriteNothing) {
  // The second payload byte is the code width that the stream claims for itself. The values lie on
  // both sides of the usable range, and the decoder must refuse them before it writes a row.
  for (uint8_t width : {0, 1, 13, 255}) {
    refill();
    const std::vector<uint8_t> body = replyBody(0, 239, 0, 0, {0, width, 0xFF, 0xFF, 0xFF});
    const FrameReplyResult result =
        ApplyFrameReply(&mirror_, ColorMode::Low, body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(result.outcome, FRAME_APPLIED) << int(width);
    EXPECT_EQ(result.decodeResult, LZW_BAD_STREAM) << int(width);
    EXPECT_TRUE(copyUnchanged()) << int(width);
  }
}

TEST_F(ViewerMirror, AReplyCutAtEveryLengthAppliesWhatArrived) {
  // A 6 x 3 pixel rectangle of changes, coded as the agent codes it.
  std::vector<uint8_t> rows(RowStride(12, 8) * 3);
  // Every fifth byte varies and the rest are 1, so the stream holds both repeated strings and
  // single symbols, and the cuts below fall into either.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i % 5 == 0 ? i : 1);
  CodecImage image;
  // The width is in bytes, as High codes each pixel as two 8-bit symbols: 6 pixels make 12.
  image.width = 12;
  image.height = 3;
  image.bitsPerPixel = 8;
  image.buffer = rows.data();
  std::vector<uint8_t> stream(1024);
  ASSERT_EQ(LzwEncode(image, CodeFlavour::High, stream.data(), 1024), LZW_OK);
  // The encoder reports how much of the 1024 bytes it used. Without the trim the reply would carry
  // trailing zeros, and a short cut would remove only padding.
  stream.resize(static_cast<size_t>(image.streamSize));
  const std::vector<uint8_t> whole = replyBody(10, 15, 100, 102, stream);
  for (size_t length = 0; length <= whole.size(); ++length) {
    refill();
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    const FrameReplyResult result =
        ApplyFrameReply(&mirror_, ColorMode::High, cut.data(), static_cast<uint32_t>(length));
    // Up to 16 bytes there is at most a header and no payload, which the viewer takes as no
    // change, even when the header is incomplete or the body is empty.
    if (length <= FRAME_UPDATE_HEADER_SIZE) {
      EXPECT_EQ(result.outcome, FRAME_UNCHANGED) << length;
      EXPECT_TRUE(copyUnchanged()) << length;
    } else {
      EXPECT_EQ(result.outcome, FRAME_APPLIED) << length;
      if (length == whole.size()) {
        EXPECT_EQ(result.decodeResult, LZW_OK);
      }
      // Four missing bytes must cost the decoder data it needs. With one to three missing, the
      // rows may already be complete and only the end of the stream lost, so no particular result
      // is demanded for those lengths.
      if (length + 4 <= whole.size()) {
        EXPECT_EQ(result.decodeResult, LZW_ENDED_EARLY) << length;
      }
      EXPECT_TRUE(changedOnlyWithin(15, 102)) << length;
    }
  }
}

// --- Reply lengths on the link: dropped in step, or a clean end.

TEST(BadReplyLength, OversizeRepliesAreDroppedAndTheStreamStaysInStep) {
  const std::vector<uint8_t> unchanged = framed(replyBody(-1, -1, -1, -1, {}));
  const struct {
    const char* name;
    uint32_t length;
    size_t bodyBytes;   // what the peer sends before closing
    uint32_t received;  // what receive reports
    bool inStep;        // the next reply is read whole
  } CASES[] = {
      {"150 000 bytes: accepted", 150000, 150000, 150000, true},
      {"150 001 bytes: dropped", 150001, 150001, 0, true},
      {"153 601 bytes: over the buffer, dropped", 153601, 153601, 0, true},
      {"0xFFFFFFFF, the peer closes: clean end", 0xFFFFFFFFu, 1000, 0, false},
      {"body shorter than its length, the peer closes", 5000, 4999, 0, false},
      {"length 0", 0, 0, 0, true},
  };
  for (const auto& c : CASES) {
    std::vector<uint8_t> bytes = framed(std::vector<uint8_t>(c.bodyBytes, 0x5A), c.length);
    // A complete no-change reply follows only where the link should recover. It can be read whole
    // only if the link consumed exactly the declared length of the dropped one.
    if (c.inStep) bytes.insert(bytes.end(), unchanged.begin(), unchanged.end());
    ScriptedStream stream(bytes.data(), bytes.size());
    DeviceLink link;
    link.stream = &stream;
    std::vector<uint8_t> buffer(REPLY_BUFFER_SIZE);
    // An arbitrary non-zero start value, so that a receive which forgets to report 0 for a dropped
    // or failed reply is noticed.
    uint32_t length = 77;
    link.receive(buffer.data(), &length);
    EXPECT_EQ(length, c.received) << c.name;
    // Dropping an oversized reply leaves the link usable. Only a peer that closes before the
    // declared length has arrived breaks it.
    EXPECT_EQ(link.broken, !c.inStep) << c.name;
    if (c.inStep) {
      link.receive(buffer.data(), &length);
      // The second receive overwrites the same buffer and length and must report the 16 bytes of
      // the no-change reply, with nothing left unread in the stream.
      EXPECT_EQ(length, FRAME_UPDATE_HEADER_SIZE) << c.name;
      EXPECT_EQ(stream.consumed(), bytes.size()) << c.name;
    }
    // The stream is a local of this loop and not the link's own, so it is detached before both go
    // out of scope.
    link.stream = nullptr;
  }
}

// --- Command lengths on the agent: ignored in step, or a clean end.

class AgentCommands : public ::testing::Test {
 protected:
  // Clears the agent's state and the fake platform before setting the library up. The table test
  // below also calls SetUp and TearDown itself, which works because both begin from a full reset.
  void SetUp() override {
    ResetAgentState();
    FakePlatformReset();
    SetUpAgentLibrary();
  }
  void TearDown() override {
    ResetAgentState();
    FakePlatformReset();
  }
};

TEST_F(AgentCommands, OddLengthsAreIgnoredOrEndTheSessionCleanly) {
  std::vector<uint8_t> pen(COMMAND_PACKET_SIZE);
  SerializeCommandPacket({CMD_MOUSE_DOWN, 1, PackDevicePoint(10, 20)}, pen.data());
  // Takes the first n bytes of a valid pen packet and pads with zeros beyond its end. A short
  // command thus has a real command code and lacks only its tail, so the length alone decides
  // whether it is obeyed.
  auto bodyOf = [&](size_t n) {
    std::vector<uint8_t> body(pen.begin(), pen.begin() + static_cast<std::ptrdiff_t>(std::min(n, pen.size())));
    body.resize(n, 0);
    return body;
  };
  const struct {
    const char* name;
    uint32_t length;
    size_t bodyBytes;
    size_t penEvents;  // injected by the odd command
    bool sessionGoesOn;
  } CASES[] = {
      {"length 0", 0, 0, 0, true},
      {"length 2: a pen command without its point", 2, 2, 0, true},
      {"length 8: one byte short of a pen packet", 8, 8, 0, true},
      {"length 10: a pen packet and a stray byte", 10, 10, 1, true},
      {"length 33: over the command buffer, dropped", 33, 33, 0, true},
      {"length 0xFFFFFFFF: read until the viewer goes", 0xFFFFFFFFu, 100, 0, false},
  };
  for (const auto& c : CASES) {
    SetUp();
    // The odd command sits between CMD_INIT and a frame request. The request is the probe: it is
    // answered only if the agent consumed exactly the declared number of bytes before it.
    std::vector<uint8_t> script = framed({CMD_INIT});
    const std::vector<uint8_t> odd = framed(bodyOf(c.bodyBytes), c.length);
    script.insert(script.end(), odd.begin(), odd.end());
    const std::vector<uint8_t> request = framed({CMD_GET_FRAME_HIGH});
    script.insert(script.end(), request.begin(), request.end());
    ScriptedStream stream(script.data(), script.size());
    // Set by hand, because the thread function is called directly here; the check for 0 below then
    // shows that the function cleared it on its way out.
    LibraryState().running = 1;
    // Runs on the test's own thread and returns when the script is used up, so the results can be
    // read without joining anything.
    ReceiveThread(&stream);

    // The receive function gives up its stream exactly once, whichever way the session ends.
    EXPECT_EQ(stream.releases(), 1) << c.name;
    EXPECT_EQ(LibraryState().running, 0) << c.name;
    EXPECT_EQ(FakeInjectedEvents().size(), c.penEvents) << c.name;
    // The frame request after it was read in step and answered, or never read.
    EXPECT_EQ(stream.written.size(), c.sessionGoesOn ? 20u : 0u) << c.name;
    const std::vector<std::wstring> debug = FakeDebugOutput();
    ASSERT_FALSE(debug.empty()) << c.name;
    // The message shows where reading stopped. In step, the script ends where the next length
    // prefix would begin; with the length 0xFFFFFFFF it ends in the middle of a body.
    EXPECT_EQ(debug.back(), c.sessionGoesOn ? L"ERROR: read size failed...\n" : L"ERROR: read data failed...\n")
        << c.name;
    EXPECT_EQ(FakeBadReleases(), 0) << c.name;
    TearDown();
  }
}

// --- Recording files: a clear error that names the problem, nothing loaded.

TEST(BadRecording, FilesThatAreNoRecordingsAreRefusedWithAReason) {
  auto record = [](uint8_t code) {
    std::vector<uint8_t> bytes(RECORD_SIZE, 0);
    bytes[0] = code;
    return bytes;
  };
  // Repeats one event n times. At RECORD_CAPACITY events of 16 bytes the file is exactly 160000
  // bytes, still accepted; one event more is refused for its size, although each event in it is
  // valid.
  auto records = [&](size_t n, uint8_t code) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) {
      const std::vector<uint8_t> one = record(code);
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
  };
  std::vector<uint8_t> seventeen = record(CMD_KEY_DOWN);
  seventeen.push_back(0);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t result;
    const char* reason;
  } CASES[] = {
      {"0 bytes: an empty recording", {}, RECORDING_OK, ""},
      {"15 bytes", std::vector<uint8_t>(15, CMD_KEY_DOWN), RECORDING_E_NOT_RECORDING, "not a whole number of 16-byte events"},
      {"17 bytes", seventeen, RECORDING_E_NOT_RECORDING, "not a whole number of 16-byte events"},
      {"160 000 bytes: the largest", records(RECORD_CAPACITY, CMD_MOUSE_MOVE), RECORDING_OK, ""},
      {"160 016 bytes", records(RECORD_CAPACITY + 1, CMD_MOUSE_MOVE), RECORDING_E_NOT_RECORDING, "over the 160000 bytes"},
      {"a frame request", record(CMD_GET_FRAME_HIGH), RECORDING_E_NOT_RECORDING, "command code 2"},
      {"CMD_QUIT", record(CMD_QUIT), RECORDING_E_NOT_RECORDING, "command code 9"},
      {"code 0", record(0), RECORDING_E_NOT_RECORDING, "command code 0"},
      {"code 255", record(255), RECORDING_E_NOT_RECORDING, "command code 255"},
  };
  // The process id keeps test runs at the same time from overwriting each other's file.
  const std::string path = "/tmp/kestrane-bad-input-" + std::to_string(getpid()) + ".rec";
  std::vector<uint8_t> buffer(RECORD_BUFFER_BYTES);
  for (const auto& c : CASES) {
    std::string message;
    // Writing does not judge the content, so malformed bytes reach the disk and the refusal comes
    // from the loader.
    ASSERT_EQ(WriteRecordingFile(path.c_str(), c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &message),
              RECORDING_OK);
    RecorderState state;
    state.records = buffer.data();
    // A marker that differs from every expected count. A refused file must leave it at 3 and the
    // recorder stopped, while the empty recording sets it to 0 and starts playing.
    state.count = 3;
    EXPECT_EQ(LoadRecordingForPlayback(state, path.c_str(), 0, &message), c.result) << c.name;
    if (c.result == RECORDING_OK) {
      EXPECT_EQ(state.sessionMode, RecorderMode::Playing) << c.name;
      EXPECT_EQ(state.count, static_cast<int32_t>(c.bytes.size() / RECORD_SIZE)) << c.name;
    } else {
      EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(state.sessionMode, RecorderMode::Stopped) << c.name;
      EXPECT_EQ(state.count, 3) << c.name;
    }
  }
  std::remove(path.c_str());
}

// --- Library paths of an invocation: refused unless a plain handheld path
// inside the device root.

TEST(BadLibraryPath, PathsThatCouldLeaveTheDeviceRootAreRefused) {
  char pattern[] = "/tmp/kestrane-bad-root-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  ASSERT_EQ(mkdir((base + "/root").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((base + "/root/Windows").c_str(), 0755), 0);
  // This directory lies beside the root and its name starts with the root's name. A plain
  // comparison of leading characters would take files in it to be inside the root.
  ASSERT_EQ(mkdir((base + "/rootx").c_str(), 0755), 0);
  for (const std::string& file : {base + "/root/Windows/tidewell_a.dll", base + "/rootx/evil.dll"}) {
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // One link is relative and one absolute, and both sit inside the root while pointing out of it.
  // Their paths look ordinary, so refusing them takes a look at where the links lead.
  ASSERT_EQ(symlink("../../rootx/evil.dll", (base + "/root/Windows/evil.dll").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (base + "/root/Windows/etc").c_str()), 0);
  std::string root, error;
  // The resolved form of the root is used from here on. The temporary directory may itself be
  // reached through a link, and the host paths compared below start from the resolved name.
  ASSERT_TRUE(DeviceRootRealPath(base + "/root", &root, &error)) << error;

  const DevicePathResult F = DevicePathResult::Found, N = DevicePathResult::NotFound,
                         R = DevicePathResult::Refused;
  // The two paths with a NUL are built with explicit lengths, as a literal would otherwise end
  // there. The plain path has 23 characters, so 24 includes the NUL and 28 the suffix too. Cut at
  // the NUL, either would name the agent's real file, so they must be refused as a whole.
  const struct {
    const char* name;
    std::string path;
    DevicePathResult result;
  } CASES[] = {
      {"the agent", "\\Windows\\tidewell_a.dll", F},
      {"the agent, other case", "\\WINDOWS\\TIDEWELL_A.DLL", F},
      {"a missing file", "\\Windows\\missing.dll", N},
      {"up and out", "\\Windows\\..\\..\\etc\\passwd", R},
      {"up and back in", "\\Windows\\..\\Windows\\tidewell_a.dll", R},
      {"a dot component", "\\Windows\\.\\tidewell_a.dll", R},
      {"an absolute host path", "/etc/passwd", R},
      {"forward slashes", "\\Windows/tidewell_a.dll", R},
      {"a drive", "C:\\Windows\\tidewell_a.dll", R},
      {"a UNC path", "\\\\server\\share\\tidewell_a.dll", R},
      {"a device path", "\\\\?\\C:\\tidewell_a.dll", R},
      {"a doubled backslash", "\\Windows\\\\tidewell_a.dll", R},
      {"a trailing backslash", "\\Windows\\tidewell_a.dll\\", R},
      {"a relative path", "Windows\\tidewell_a.dll", R},
      {"the root itself", "\\", R},
      {"empty", "", R},
      {"a NUL inside", std::string("\\Windows\\tidewell_a.dll\0.txt", 28), R},
      {"a NUL at the end", std::string("\\Windows\\tidewell_a.dll\0", 24), R},
      {"a link to a file beside the root", "\\Windows\\evil.dll", R},
      {"through a link out of the root", "\\Windows\\etc\\passwd", R},
      {"a component over 255 bytes", "\\Windows\\" + std::string(256, 'a'), R},
  };
  for (const auto& c : CASES) {
    std::string hostPath;
    EXPECT_EQ(ResolveDevicePath(root, c.path, &hostPath), c.result) << c.name;
    if (c.result == F) {
      // The result carries the names as they are spelled on disk, also for the path asked for in
      // capitals. Handheld paths ignore case, while the host's file system may not.
      EXPECT_EQ(hostPath, root + "/Windows/tidewell_a.dll") << c.name;
    }
  }
  // A path that is not UTF-16 never gets as far as the file system.
  std::string utf8;
  // 0xD800 is the first half of a surrogate pair, and the x after it cannot be the second half, so
  // the conversion must fail.
  EXPECT_FALSE(Utf16ToUtf8(std::u16string(u"\\Windows\\") + char16_t(0xD800) + u"x.dll", &utf8));
  // Removing the tree deletes the links themselves and does not follow them, so the directory that
  // the absolute link points to is left alone.
  EXPECT_EQ(std::system(("rm -rf '" + base + "'").c_str()), 0);
}

}  // namespace
