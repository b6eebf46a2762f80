// ".rec" files of any content: loading (from memory and from a file),
// playback, and the text form of kestrane-cli's rec dump / rec build.
//
// Checked besides memory safety: the file loader and the in-memory check
// agree; a rejected file changes nothing of the recorder; an accepted one
// plays every record once, in order, as a 9-byte message, none before it is
// due, and asks to stop once after the last; the text form round-trips byte
// for byte; text that builds a recording builds the same one again
// from its own dump.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "tests/fuzz/scripted_stream.h"
#include "viewer/core/block.h"
#include "viewer/core/recorder.h"
#include "viewer/core/recording_file.h"
#include "viewer/core/recording_text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const std::string& scratchFile() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr ? folder : "/tmp") + "/kestrane-fuzz-rec-" +
                       std::to_string(getpid()) + ".rec";
    std::atexit([] { std::remove(scratchFile().c_str()); });
    return name;
  }();
  return path;
}

struct Clock {
  uint32_t now = 0;
  int32_t stopsPosted = 0;
};

uint32_t tick(void* context) { return static_cast<Clock*>(context)->now; }

void stop(void* context) { ++static_cast<Clock*>(context)->stopsPosted; }

void checkPlayback(RecorderState& state, const uint8_t* recording, uint32_t size, uint32_t start) {
  ScriptedStream stream(nullptr, 0);
  DeviceLink link;
  link.stream = &stream;
  Clock clock;
  clock.now = start;
  ViewerEffects effects;
  effects.context = &clock;
  effects.tickCount = tick;
  effects.stopPlayback = stop;
  effects.link = &link;

  const int32_t count = static_cast<int32_t>(size / RECORD_SIZE);
  check(state.sessionMode == RecorderMode::Playing && state.count == count &&
        state.playPosition == 0);
  const auto dueAt = [&](int32_t i) {
    return readU32le(recording + RECORD_SIZE * i + RECORD_ELAPSED_OFFSET);
  };
  // Each step sends, in order, exactly the records that have fallen due:
  // none a millisecond before the next one's time, and at that time it and
  // every following record already due (an earlier one was later) together.
  for (int32_t i = 0; i < count;) {
    const uint32_t due = dueAt(i);
    const size_t sentBefore = stream.written.size();
    if (due > clock.now - start) {
      clock.now = start + due - 1;
      playbackStep(state, effects);
      check(stream.written.size() == sentBefore);
      check(playbackWaitMs(state, clock.now) == 1);
      clock.now = start + due;
    }
    check(playbackWaitMs(state, clock.now) == 0);
    playbackStep(state, effects);
    int32_t next = i;
    while (next < count && dueAt(next) <= clock.now - start) ++next;
    check(next > i && state.playPosition == next);
    const size_t message = 4 + COMMAND_PACKET_SIZE;
    check(stream.written.size() == sentBefore + message * static_cast<size_t>(next - i));
    for (int32_t j = i; j < next; ++j) {
      const uint8_t* sent = stream.written.data() + sentBefore + message * static_cast<size_t>(j - i);
      check(readU32le(sent) == COMMAND_PACKET_SIZE);
      check(std::memcmp(sent + 4, recording + RECORD_SIZE * j, COMMAND_PACKET_SIZE) == 0);
    }
    i = next;
  }
  const size_t sent = stream.written.size();
  playbackStep(state, effects);
  clock.now += 0x80000000u;
  playbackStep(state, effects);
  check(stream.written.size() == sent);
  check(clock.stopsPosted == (count > 0 ? 1 : 0));
  link.stream = nullptr;
}

void checkTextForm(const uint8_t* recording, uint32_t size) {
  const std::string text = RecordingToText(recording, size);
  std::vector<uint8_t> rebuilt;
  std::string message;
  check(RecordingFromText(text, &rebuilt, &message));
  check(rebuilt.size() == size && (size == 0 || std::memcmp(rebuilt.data(), recording, size) == 0));
}

void checkTextInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> built;
  std::string message;
  if (!RecordingFromText(text, &built, &message)) {
    check(built.empty() && !message.empty());
    return;
  }
  check(built.size() % RECORD_SIZE == 0);
  const std::string again = RecordingToText(built.data(), static_cast<uint32_t>(built.size()));
  std::vector<uint8_t> rebuilt;
  check(RecordingFromText(again, &rebuilt, &message));
  check(rebuilt == built);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* records = BlockAllocate(RECORD_BUFFER_BYTES);
  const uint32_t size32 = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);

  std::string message;
  const int32_t inMemory = ValidateRecording(data, size32, "fuzz.rec", &message);
  check(inMemory == RECORDING_OK || (inMemory == RECORDING_E_NOT_RECORDING && !message.empty()));

  FILE* file = std::fopen(scratchFile().c_str(), "wb");
  check(file != nullptr);
  check(size == 0 || std::fwrite(data, 1, size, file) == size);
  check(std::fclose(file) == 0);

  RecorderState state;
  state.records = records;
  state.sessionMode = RecorderMode::Recording;
  state.count = 7;
  const uint32_t start = size >= 4 ? readU32le(data) : 0xFFFFFFF0u;
  const int32_t loaded = LoadRecordingForPlayback(state, scratchFile().c_str(), start, &message);
  check(loaded == inMemory);
  if (loaded != RECORDING_OK) {
    check(state.sessionMode == RecorderMode::Recording && state.count == 7);
  } else {
    checkPlayback(state, data, size32, start);
    checkTextForm(data, size32);
  }
  checkTextInput(data, size);
  return 0;
}
