// kestrane-cli play: a recording played to the handheld with its timing, the
// way the viewer's playback timer does it (one record per 55 ms tick at most,
// every due time measured from the start).
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "viewer/core/block.h"
#include "viewer/core/recorder.h"
#include "viewer/core/recording_file.h"
#include "viewer/core/recording_text.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Playback {
  Clock::time_point origin = Clock::now();
  bool stopped = false;  // the IDM_STOP that playback posts after its last record
};

uint32_t tickCount(void* context) {
  const Playback* playback = static_cast<Playback*>(context);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                        playback->origin);
  return static_cast<uint32_t>(ms.count());
}

void postCommand(void* context, int32_t commandId) {
  if (commandId == IDM_STOP) static_cast<Playback*>(context)->stopped = true;
}

const char* const USAGE =
    "usage: kestrane-cli play FILE.rec [--verbose] [--timeout MS]\n"
    "Plays a recording to the handheld with its timing, as the viewer does: at most\n"
    "one event per 55 ms tick, each due at its time from the start.\n"
    "  --verbose      print each event as it goes out\n";

void printProgress(const RecorderState& state, int32_t played, uint32_t now) {
  const uint8_t* record = state.records + static_cast<uint32_t>(played) * RECORD_SIZE;
  std::printf("%6u ms  %s\n", now - state.startTick, RecordedEventLine(record).c_str());
}

// Steps the playback on the 55 ms ticks until it posts IDM_STOP or the link breaks.
void play(RecorderState& state, const ViewerEffects& effects, Playback& playback, bool verbose,
          const DeviceLink& link) {
  for (uint64_t tick = 1; !playback.stopped && !link.broken; ++tick) {
    std::this_thread::sleep_until(playback.origin +
                                  std::chrono::milliseconds(tick * PLAYBACK_TICK_MS));
    const int32_t before = state.playPosition;
    playbackStep(state, effects);
    if (verbose && state.playPosition != before) printProgress(state, before, tickCount(&playback));
  }
}

}  // namespace

int RunPlayCommand(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--verbose", false}, TIMEOUT_OPTION}, &args, &error)) {
    PrintCommandError("play", error + " (try --help)");
    return EXIT_USAGE;
  }
  if (args.help) {
    std::printf("%s%s", USAGE, TIMEOUT_HELP);
    return 0;
  }
  if (args.positional.size() != 1) {
    PrintCommandError("play", "expected one recording (try --help)");
    return EXIT_USAGE;
  }
  uint32_t timeoutMs = 0;
  if (!ConnectTimeout(args, "play", &timeoutMs)) return EXIT_USAGE;
  const std::string& path = args.positional[0];
  // The file is checked before anything touches the handheld.
  std::vector<uint8_t> recording;
  if (ReadRecordingFile(path.c_str(), &recording, &error) != RECORDING_OK) {
    PrintCommandError("play", error);
    return EXIT_FAILED;
  }
  if (recording.empty()) {
    // The viewer would wait for ever on it: nothing ever falls due.
    std::printf("%s holds no events; nothing sent\n", path.c_str());
    return 0;
  }
  DeviceSession session;
  if (!OpenDeviceSession(session, "play", timeoutMs)) return EXIT_FAILED;
  RecorderState state;
  state.records = BlockAllocate(RECORD_BUFFER_BYTES);
  Playback playback;
  ViewerEffects effects;
  effects.context = &playback;
  effects.tickCount = tickCount;
  effects.postCommand = postCommand;
  effects.link = &session.link;
  int status = EXIT_FAILED;
  if (state.records == nullptr) {
    PrintCommandError("play", "out of memory");
  } else if (startPlayback(state, recording.data(), static_cast<uint32_t>(recording.size()),
                           tickCount(&playback))) {
    play(state, effects, playback, args.flags.count("--verbose") != 0, session.link);
    if (!SessionBroken(session)) {
      std::printf("played %d events in %u ms\n", state.count, tickCount(&playback));
      status = 0;
    }
  }
  BlockRelease(state.records);
  return CloseDeviceSession(session, status);
}
