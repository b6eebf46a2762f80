#pragma once
// Filming the screen while the actions run: a DeviceChannel that the action
// runner and a filming thread share. The thread polls for frames, settles
// the screen whenever it changed and hands it to the video writer with the
// time it was seen; the pen commands the actions send give the pen's dot.
//
// Threads: the runner's, and the filming thread this starts. Every call to
// the inner channel is made under one lock, so the handheld still sees one
// well-ordered stream. A change that one side's poll took is passed on to
// the other's next poll, so that expect and wait-still see what the film saw.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/device_channel.h"
#include "cli/video/video_writer.h"

class FilmedChannel final : public DeviceChannel {
 public:
  explicit FilmedChannel(std::unique_ptr<DeviceChannel> inner);
  // A film still running is finished here, with a warning.
  ~FilmedChannel() override;

  int32_t sendPacket(const CommandPacket& packet) override;
  int32_t fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) override;
  int32_t pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) override;

  // Starts a film into `path`; with `interruptEnds` an interrupt (Ctrl-C)
  // only ends the film, otherwise the film is finished and the interrupt
  // then ends the program. 0, or the exit status (the error printed).
  int32_t startFilm(const std::string& path, const VideoSettings& settings, bool interruptEnds);
  bool filming() const { return thread_.joinable(); }
  // Waits up to `ms` (negative: without end) for the film to end by itself
  // (an interrupt, or an error). True when it did.
  bool waitForFilmEnd(int64_t ms);
  // Ends the film and closes the file. 0, or the exit status.
  int32_t stopFilm();

 private:
  void film();
  // One poll and, when something changed, the settled screen. 0 or an exit status.
  int32_t look(bool* changed, std::vector<uint8_t>* screen);
  void finishFilm(int64_t endMs);

  std::unique_ptr<DeviceChannel> inner_;
  std::mutex channelLock_;  // every call to inner_
  bool runnerMissed_ = false;  // the film took a change the runner's poll has not seen
  bool filmMissed_ = false;    // the runner took a change the film has not seen

  std::mutex stateLock_;  // what follows, between the runner and the thread
  std::condition_variable wake_;
  PenState pen_;
  bool stopRequested_ = false;
  bool ended_ = false;
  int32_t filmStatus_ = 0;

  std::thread thread_;
  VideoWriter writer_;
  std::string path_;
  VideoSettings settings_;
  bool interruptEnds_ = false;
};
