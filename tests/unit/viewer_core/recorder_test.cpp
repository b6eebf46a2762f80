/*
 * Checks how key and mouse input turns into 16-byte records stamped with elapsed time, and how
 * those records go out again when they fall due. FakeViewer supplies the recorder, the input
 * state, a settable clock `now`, and captures of the bytes sent and the messages posted, so time
 * passes only when a test changes `now`. Recording tests call startRecording and then feed input
 * through onKey or onMouseMove. Playback tests hand serialized bytes to startPlayback and then
 * call playbackStep themselves, once per simulated wake-up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/viewer_core/fake_viewer.h"
#include "viewer/core/recorder.h"

namespace {

using Log = std::vector<std::string>;
const std::string STOP_POSTED = "stop playback";

// A recording of key-down packets for 'A'..., one per given time.
std::vector<uint8_t> recordingAt(const std::vector<uint32_t>& times) {
  std::vector<uint8_t> bytes;
  // Each record gets the next key code, so the position of a packet in the playback can be told
  // from its param: the fifth record carries 0x45.
  uint32_t key = 0x41;
  for (uint32_t time : times) {
    RecordedEvent event;
    event.packet = CommandPacket{CMD_KEY_DOWN, key++, 1};
    event.elapsedMs = time;
    uint8_t record[RECORD_SIZE];
    SerializeRecordedEvent(event, record);
    bytes.insert(bytes.end(), record, record + RECORD_SIZE);
  }
  return bytes;
}

TEST(Recorder, TheKeyDownOfAIsRecordedAsTheDocumentedBytes) {
  FakeViewer v;
  startRecording(v.recorder, v.now);
  v.now += 1500;
  // The low half of the last argument, 1, comes out as the repeat count; the upper half, 0x001E,
  // leaves no trace in the record.
  onKey(v.input, FakeViewer::key(true, 0x41, 0x001E0001));
  ASSERT_EQ(v.recorder.count, 1);
  const std::vector<uint8_t> record(v.recorder.records, v.recorder.records + RECORD_SIZE);
  // Multi-byte fields are little-endian: 1500 is 0x05DC, stored as DC 05 00 00. The fields add up
  // to 1 + 4 + 4 + 3 + 4 = 16 bytes.
  EXPECT_EQ(record, (std::vector<uint8_t>{0x06, 0x41, 0x00, 0x00, 0x00,  // CMD_KEY_DOWN, 'A'
                                          0x01, 0x00, 0x00, 0x00,        // repeat count 1
                                          0x00, 0x00, 0x00,              // reserved
                                          0xDC, 0x05, 0x00, 0x00}));     // 1500 ms
}

TEST(Recorder, AFullBufferStopsRecordingButEveryPacketIsSent) {
  FakeViewer v;
  startRecording(v.recorder, v.now);
  v.tracking.strokeOnScreen = true;  // the moves of a stroke begun on the screen
  for (int32_t i = 0; i < RECORD_CAPACITY + 1; ++i) {
    ++v.now;
    onMouseMove(v.input, FakeViewer::at(63, 108, LEFT_BUTTON_HELD));
  }
  // A packet takes 13 bytes on the link but 16 in the buffer, so sending and recording are counted
  // separately: the link gets one packet more than the buffer holds.
  EXPECT_EQ(v.sentBytes(), 13u * (RECORD_CAPACITY + 1));
  EXPECT_EQ(v.recorder.count, RECORD_CAPACITY);
  // A full buffer drops further records without leaving the Recording mode, so the session still
  // has to be stopped explicitly.
  EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Recording);
  EXPECT_EQ(recordedBytes(v.recorder), 160000u);
  const RecordedEvent last =
      ParseRecordedEvent(v.recorder.records + (RECORD_CAPACITY - 1) * RECORD_SIZE);
  // The clock advances before each move, so the first record is stamped 1 and the last one that
  // fits is stamped RECORD_CAPACITY. The extra move has overwritten nothing.
  EXPECT_EQ(last.elapsedMs, static_cast<uint32_t>(RECORD_CAPACITY));
}

TEST(Recorder, ANewRecordingStartsFromZeroRecords) {
  FakeViewer v;
  startRecording(v.recorder, v.now);
  onKey(v.input, FakeViewer::key(true, 0x41, 1));
  EXPECT_TRUE(stopSession(v.recorder));
  EXPECT_EQ(v.recorder.count, 1);  // a stopped recording stays in the buffer
  startRecording(v.recorder, v.now);
  EXPECT_EQ(v.recorder.count, 0);
  EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Recording);
}

TEST(Recorder, TimesSurviveTheTickCountWrappingAround) {
  FakeViewer v;
  v.now = 0xFFFFFF00u;
  startRecording(v.recorder, v.now);
  v.now = 0x100;  // wrapped
  onKey(v.input, FakeViewer::key(true, 0x41, 1));
  // Unsigned subtraction gives the true distance across the wrap: 0x100 - 0xFFFFFF00 is 0x200
  // modulo 2^32.
  EXPECT_EQ(ParseRecordedEvent(v.recorder.records).elapsedMs, 0x200u);

  const std::vector<uint8_t> bytes = recordingAt({0x200});
  v.now = 0xFFFFFFF0u;
  ASSERT_TRUE(startPlayback(v.recorder, bytes.data(), 16, v.now));
  // The clock now reads 0x1EF, far below the starting tick. Comparing absolute ticks would
  // misjudge the record here; the elapsed 0x1FF is one short of 0x200.
  v.now += 0x1FF;  // wraps; one ms early
  playbackStep(v.recorder, v.effects);
  EXPECT_EQ(v.sentBytes(), 13u);  // only the recorded key-down above
  v.now += 1;
  playbackStep(v.recorder, v.effects);
  EXPECT_EQ(v.sentBytes(), 26u);
}

// Playback driven as a timer would drive it: a step, then the wait the
// recorder asks for, rounded up to the timer's shortest period and made late
// by `lateMs` on every wake-up. Which records leave when, from the start.
TEST(Playback, EveryDueRecordLeavesWithinTwentyMillisecondsOfItsTime) {
  struct Case {
    const char* name;
    std::vector<uint32_t> times;
    uint32_t startTick;
    uint32_t shortestWaitMs;
    uint32_t lateMs;
    std::vector<uint32_t> sentAt;
  } cases[] = {
      {"a drag's moves 20 ms apart", {0, 20, 40, 60, 80}, 1000, 1, 0, {0, 20, 40, 60, 80}},
      {"equal times leave together", {0, 0, 0, 200}, 1000, 1, 0, {0, 0, 0, 200}},
      {"a 10 ms timer, 6 ms late each time", {5, 25, 30, 47, 300}, 1000, 10, 6,
       {16, 32, 32, 53, 313}},
      {"a long gap waited out in steps", {0, 1000}, 1000, 1, 2, {0, 1002}},
      {"the tick count wraps", {0x20, 0x30}, 0xFFFFFFF0u, 1, 0, {0x20, 0x30}},
  };
  for (const Case& c : cases) {
    FakeViewer v;
    v.now = c.startTick;
    const std::vector<uint8_t> bytes = recordingAt(c.times);
    ASSERT_TRUE(startPlayback(v.recorder, bytes.data(), static_cast<uint32_t>(bytes.size()), v.now));
    std::vector<uint32_t> sentAt;
    // The posted stop ends the loop; the cap of 100 wake-ups makes a playback that never finishes
    // fail the checks below instead of hanging.
    for (int wakeUps = 0; wakeUps < 100 && v.log.empty(); ++wakeUps) {
      playbackStep(v.recorder, v.effects);
      // Growing the vector stamps just the packets sent by this step with the current elapsed
      // time; entries from earlier steps keep theirs.
      sentAt.resize(v.sent().size(), v.now - c.startTick);
      const uint32_t wait = playbackWaitMs(v.recorder, v.now);
      EXPECT_LE(wait, PLAYBACK_TICK_MS) << c.name;
      v.now += std::max(wait, c.shortestWaitMs) + c.lateMs;
    }
    EXPECT_EQ(sentAt, c.sentAt) << c.name;
    for (size_t i = 0; i < sentAt.size() && i < c.times.size(); ++i) {
      // The subtraction is unsigned, so a record sent too early wraps to a huge number and fails
      // this check as well.
      EXPECT_LE(sentAt[i] - c.times[i], 20u) << c.name << ", record " << i;
    }
    EXPECT_EQ(v.log, Log{STOP_POSTED}) << c.name;  // once, in the step of the last record
    EXPECT_EQ(v.sent().back().param, 0x41 + c.times.size() - 1) << c.name;  // in order
    EXPECT_EQ(v.recorder.count, static_cast<int32_t>(c.times.size()));  // not recorded again
  }
}

TEST(Playback, ZeroRecordsSendNothingAndNeverPostStop) {
  FakeViewer v;
  // Null data is accepted when the size is zero. With no last record to reach, no stop is posted
  // and the mode stays Playing until something else ends it.
  ASSERT_TRUE(startPlayback(v.recorder, nullptr, 0, v.now));
  for (int i = 0; i < 5; ++i) {
    v.now += PLAYBACK_TICK_MS;
    playbackStep(v.recorder, v.effects);
  }
  EXPECT_EQ(v.sentBytes(), 0u);
  EXPECT_TRUE(v.log.empty());
  EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Playing);
}

TEST(Playback, NothingHappensUnlessPlayingAndStopsWithoutALinkAllTheSame) {
  FakeViewer v;
  const std::vector<uint8_t> bytes = recordingAt({0});
  // The record is placed in the buffer directly, so the mode is the one thing that keeps the first
  // step from sending it.
  std::memcpy(v.recorder.records, bytes.data(), 16);
  v.recorder.count = 1;
  playbackStep(v.recorder, v.effects);  // stopped
  EXPECT_EQ(v.sentBytes(), 0u);

  ASSERT_TRUE(startPlayback(v.recorder, bytes.data(), 16, v.now));
  v.effects.link = nullptr;
  playbackStep(v.recorder, v.effects);
  EXPECT_EQ(v.log, Log{STOP_POSTED});
  // Without a link the due record is still consumed, so the playback reaches its end and posts the
  // stop.
  EXPECT_EQ(v.recorder.playPosition, 1);
}

TEST(Playback, StartRefusesSizesThatAreNotRecordingsAndChangesNothing) {
  FakeViewer v;
  std::vector<uint8_t> bytes(RECORD_BUFFER_BYTES + 16, 0);
  // 15 and 17 are not multiples of 16; the third size is a multiple but one record more than the
  // buffer holds.
  for (uint32_t size : {15u, 17u, RECORD_BUFFER_BYTES + 16}) {
    EXPECT_FALSE(startPlayback(v.recorder, bytes.data(), size, v.now)) << size;
    EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Stopped);
    EXPECT_EQ(v.recorder.count, 0);
  }
}

TEST(SessionModes, TheSaveOfferComesOnlyWhileRecording) {
  FakeViewer v;
  EXPECT_FALSE(mustOfferSave(v.recorder));
  // stopSession returns whether a recording was under way, so it gives true just for the stop that
  // leaves the Recording mode, and false when already stopped or playing.
  EXPECT_FALSE(stopSession(v.recorder));
  startRecording(v.recorder, v.now);
  EXPECT_TRUE(mustOfferSave(v.recorder));
  EXPECT_TRUE(stopSession(v.recorder));
  EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Stopped);
  EXPECT_FALSE(mustOfferSave(v.recorder));
  ASSERT_TRUE(startPlayback(v.recorder, nullptr, 0, v.now));
  EXPECT_FALSE(mustOfferSave(v.recorder));
  EXPECT_FALSE(stopSession(v.recorder));
}

}  // namespace
