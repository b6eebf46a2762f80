#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/viewer_core/fake_viewer.h"
#include "viewer/core/recorder.h"

namespace {

using Log = std::vector<std::string>;
const std::string STOP_POSTED = "command " + std::to_string(IDM_STOP);

// A recording of key-down packets for 'A'..., one per given time.
std::vector<uint8_t> recordingAt(const std::vector<uint32_t>& times) {
  std::vector<uint8_t> bytes;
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
  onKey(v.input, true, 0x41, 0x001E0001);
  ASSERT_EQ(v.recorder.count, 1);
  const std::vector<uint8_t> record(v.recorder.records, v.recorder.records + RECORD_SIZE);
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
    onMouseMove(v.input, LEFT_BUTTON_FLAG, FakeViewer::at(63, 108));
  }
  EXPECT_EQ(v.sentBytes(), 13u * (RECORD_CAPACITY + 1));
  EXPECT_EQ(v.recorder.count, RECORD_CAPACITY);
  EXPECT_EQ(v.recorder.sessionMode, IDM_RECORD);
  EXPECT_EQ(recordedBytes(v.recorder), 160000u);
  const RecordedEvent last =
      ParseRecordedEvent(v.recorder.records + (RECORD_CAPACITY - 1) * RECORD_SIZE);
  EXPECT_EQ(last.elapsedMs, static_cast<uint32_t>(RECORD_CAPACITY));
}

TEST(Recorder, ANewRecordingStartsFromZeroRecords) {
  FakeViewer v;
  startRecording(v.recorder, v.now);
  onKey(v.input, true, 0x41, 1);
  EXPECT_TRUE(stopSession(v.recorder));
  EXPECT_EQ(v.recorder.count, 1);  // a stopped recording stays in the buffer
  startRecording(v.recorder, v.now);
  EXPECT_EQ(v.recorder.count, 0);
  EXPECT_EQ(v.recorder.sessionMode, IDM_RECORD);
}

TEST(Recorder, TimesSurviveTheTickCountWrappingAround) {
  FakeViewer v;
  v.now = 0xFFFFFF00u;
  startRecording(v.recorder, v.now);
  v.now = 0x100;  // wrapped
  onKey(v.input, true, 0x41, 1);
  EXPECT_EQ(ParseRecordedEvent(v.recorder.records).elapsedMs, 0x200u);

  const std::vector<uint8_t> bytes = recordingAt({0x200});
  v.now = 0xFFFFFFF0u;
  ASSERT_TRUE(startPlayback(v.recorder, bytes.data(), 16, v.now));
  v.now += 0x1FF;  // wraps; one ms early
  playbackStep(v.recorder, v.effects);
  EXPECT_EQ(v.sentBytes(), 13u);  // only the recorded key-down above
  v.now += 1;
  playbackStep(v.recorder, v.effects);
  EXPECT_EQ(v.sentBytes(), 26u);
}

TEST(Playback, OneRecordPerTickThenCatchesUpAndPostsStopOnce) {
  FakeViewer v;
  const std::vector<uint8_t> bytes = recordingAt({0, 0, 0, 200});
  ASSERT_TRUE(startPlayback(v.recorder, bytes.data(), static_cast<uint32_t>(bytes.size()), v.now));
  const uint32_t start = v.now;
  // Ticks 55 ms apart from the start; what has gone out after each.
  struct Tick {
    uint32_t at;
    size_t sent;
    bool stopPosted;
  } ticks[] = {
      {0, 1, false},     // a first record at time 0 goes at the first tick
      {55, 2, false},    // equal times go one per tick
      {110, 3, false},
      {165, 3, false},   // 200 not yet due
      {220, 4, true},    // the last record, and IDM_STOP in the same tick
      {275, 4, true},
      {330, 4, true},
  };
  for (const Tick& t : ticks) {
    v.now = start + t.at;
    playbackStep(v.recorder, v.effects);
    EXPECT_EQ(v.sent().size(), t.sent) << "at " << t.at;
    EXPECT_EQ(v.log, t.stopPosted ? Log{STOP_POSTED} : Log{}) << "at " << t.at;
  }
  EXPECT_EQ(v.sent()[3], (CommandPacket{CMD_KEY_DOWN, 0x44, 1}));
  EXPECT_EQ(v.recorder.count, 4);  // not recorded again
}

TEST(Playback, ZeroRecordsSendNothingAndNeverPostStop) {
  FakeViewer v;
  ASSERT_TRUE(startPlayback(v.recorder, nullptr, 0, v.now));
  for (int i = 0; i < 5; ++i) {
    v.now += PLAYBACK_TICK_MS;
    playbackStep(v.recorder, v.effects);
  }
  EXPECT_EQ(v.sentBytes(), 0u);
  EXPECT_TRUE(v.log.empty());
  EXPECT_EQ(v.recorder.sessionMode, IDM_PLAY);
}

TEST(Playback, NothingHappensUnlessPlayingAndStopsWithoutALinkAllTheSame) {
  FakeViewer v;
  const std::vector<uint8_t> bytes = recordingAt({0});
  std::memcpy(v.recorder.records, bytes.data(), 16);
  v.recorder.count = 1;
  playbackStep(v.recorder, v.effects);  // stopped
  EXPECT_EQ(v.sentBytes(), 0u);

  ASSERT_TRUE(startPlayback(v.recorder, bytes.data(), 16, v.now));
  v.effects.link = nullptr;
  playbackStep(v.recorder, v.effects);
  EXPECT_EQ(v.log, Log{STOP_POSTED});
  EXPECT_EQ(v.recorder.playPosition, 1);
}

TEST(Playback, StartRefusesSizesThatAreNotRecordingsAndChangesNothing) {
  FakeViewer v;
  std::vector<uint8_t> bytes(RECORD_BUFFER_BYTES + 16, 0);
  for (uint32_t size : {15u, 17u, RECORD_BUFFER_BYTES + 16}) {
    EXPECT_FALSE(startPlayback(v.recorder, bytes.data(), size, v.now)) << size;
    EXPECT_EQ(v.recorder.sessionMode, IDM_STOP);
    EXPECT_EQ(v.recorder.count, 0);
  }
}

TEST(SessionModes, TheSaveOfferComesOnlyWhileRecording) {
  FakeViewer v;
  EXPECT_FALSE(mustOfferSave(v.recorder));
  EXPECT_FALSE(stopSession(v.recorder));
  startRecording(v.recorder, v.now);
  EXPECT_TRUE(mustOfferSave(v.recorder));
  EXPECT_TRUE(stopSession(v.recorder));
  EXPECT_EQ(v.recorder.sessionMode, IDM_STOP);
  EXPECT_FALSE(mustOfferSave(v.recorder));
  ASSERT_TRUE(startPlayback(v.recorder, nullptr, 0, v.now));
  EXPECT_FALSE(mustOfferSave(v.recorder));
  EXPECT_FALSE(stopSession(v.recorder));
}

}  // namespace
