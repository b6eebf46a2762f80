// play: a recording played to the handheld with its timing, the way the
// viewer's playback timer does it: each record goes out at its own time,
// measured from the start, and the wait is set for the next one.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "viewer/core/block.h"
#include "viewer/core/recorder.h"
#include "viewer/core/recording_file.h"
#include "viewer/core/recording_text.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Playback {
  Clock::time_point origin = Clock::now();
  bool stopped = false;  // playback asked to stop after its last record
};

uint32_t tickCount(void* context) {
  const Playback* playback = static_cast<Playback*>(context);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                        playback->origin);
  return static_cast<uint32_t>(ms.count());
}

void stopPlayback(void* context) { static_cast<Playback*>(context)->stopped = true; }

void printEvent(const RecorderState& state, int32_t played, uint32_t now) {
  const uint8_t* record = state.records + static_cast<uint32_t>(played) * RECORD_SIZE;
  std::printf("%6u ms  %s\n", now - state.startTick, RecordedEventLine(record).c_str());
}

// One line on a terminal, rewritten as the events go out.
void printProgress(const RecorderState& state, uint32_t now) {
  std::printf("\rplaying: %d of %d events, %.1f s", state.playPosition, state.count, now / 1000.0);
  std::fflush(stdout);
}

// Steps the playback at each record's due time until it asks to stop;
// each record that falls due goes out on the channel. 0 or the channel's exit
// status.
int32_t play(RecorderState& state, const ViewerEffects& effects, Playback& playback,
             bool verbose, DeviceChannel* channel) {
  const bool progress = !verbose && isatty(STDOUT_FILENO) == 1;
  for (;;) {
    const int32_t before = state.playPosition;
    playbackStep(state, effects);
    for (int32_t played = before; played < state.playPosition; ++played) {
      const uint8_t* record = state.records + static_cast<uint32_t>(played) * RECORD_SIZE;
      const int32_t status = channel->sendPacket(ParseCommandPacket(record));
      if (status != 0) {
        if (progress) std::printf("\n");
        return status;
      }
      if (verbose) printEvent(state, played, tickCount(&playback));
    }
    if (progress && state.playPosition != before) printProgress(state, tickCount(&playback));
    if (playback.stopped) break;
    // The wake-up is set from the start, not from now: oversleeping once
    // delays one record and never the rest.
    const uint32_t now = tickCount(&playback);
    std::this_thread::sleep_until(
        playback.origin + std::chrono::milliseconds(now + playbackWaitMs(state, now)));
  }
  if (progress) std::printf("\n");
  return 0;
}

bool checkPlay(Action* action, std::string* error) {
  action->path = action->args.positional[0];
  // The file is checked before anything touches the handheld.
  if (ReadRecordingFile(action->path.c_str(), &action->bytes, error) != RECORDING_OK) {
    action->checkFailure = EXIT_FAILED;
    return false;
  }
  // The viewer would wait for ever on an empty one: nothing ever falls due.
  if (action->bytes.empty()) action->needsDevice = false;
  return true;
}

int32_t runPlay(const Action& action, DeviceChannel* channel) {
  if (action.bytes.empty()) {
    std::printf("%s holds no events; nothing sent\n", action.path.c_str());
    return 0;
  }
  RecorderState state;
  state.records = BlockAllocate(RECORD_BUFFER_BYTES);
  if (state.records == nullptr) {
    PrintActionError(action, "out of memory");
    return EXIT_FAILED;
  }
  Playback playback;
  ViewerEffects effects;
  effects.context = &playback;
  effects.tickCount = tickCount;
  effects.stopPlayback = stopPlayback;
  int32_t status = EXIT_FAILED;
  if (startPlayback(state, action.bytes.data(), static_cast<uint32_t>(action.bytes.size()),
                    tickCount(&playback))) {
    status = play(state, effects, playback, action.args.flags.count("--verbose") != 0, channel);
    if (status == 0) std::printf("played %d events in %u ms\n", state.count, tickCount(&playback));
  }
  BlockRelease(state.records);
  return status;
}

}  // namespace

const ActionKind PLAY_ACTION = {
    "play", 1, {{"--verbose", false}},
    "usage: kestrane-cli play FILE.rec [--verbose]\n"
    "Plays a recording to the handheld with its timing, as the viewer does: each\n"
    "event goes out at its recorded time from the start, a burst as fast as it was\n"
    "recorded. On a terminal a line shows how far it has got.\n"
    "  --verbose           print each event as it goes out\n",
    "play FILE.rec                play a recording with its timing",
    checkPlay, runPlay};
