#pragma once
// The channel a run of actions sends through: it keeps what the run holds on
// the handheld (the pen, keys) so that the end of the run lets go of it,
// records every packet with its time for --record, and prints each action's
// line for --log. The device channel itself is opened by the first action
// that needs it and handed in with attach.
//
// One thread: the action runner's. The tracked channel owns the device channel.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/device_channel.h"
#include "cli/device_session.h"
#include "viewer/core/recorder.h"

struct Action;

// What the run has put down on the handheld and not yet let go of.
struct HeldInput {
  bool penDown = false;
  uint32_t penPoint = 0;      // packed device point of the stroke's last packet
  std::vector<uint8_t> keys;  // virtual-key codes whose key-down went out, in that order
};

class TrackedChannel final : public DeviceChannel {
 public:
  ~TrackedChannel() override;

  // Before anything is sent: with --record, makes sure the file can be
  // written (it is created empty) and sets up the record buffer. 0, or the
  // exit status with the error printed.
  int32_t start(const SessionSettings& settings);
  bool attached() const { return device_ != nullptr; }
  // The device channel, opened; recording times count from now.
  void attach(std::unique_ptr<DeviceChannel> device);

  int32_t sendPacket(const CommandPacket& packet) override;
  int32_t fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) override;
  int32_t pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) override;

  const HeldInput& held() const { return held_; }
  const DeviceChannel* device() const { return device_.get(); }
  DeviceChannel* device() { return device_.get(); }

  // With --log: the action's line on stderr, its time from the start of the
  // run, how it ended and how long it took.
  void logAction(const Action& action, std::chrono::steady_clock::time_point began,
                 int32_t status) const;

  // The end of the run, however it ended (`status`): lets go of what is still
  // held (with a warning a line) unless the link is lost, and writes the
  // recording. The run's exit status: `status`, or EXIT_FAILED when it was 0
  // and the recording could not be written.
  int32_t finish(int32_t status);

 private:
  void track(const CommandPacket& packet);
  int32_t releaseHeld();
  int32_t writeRecording();

  std::unique_ptr<DeviceChannel> device_;
  HeldInput held_;
  std::string recordPath_;
  bool log_ = false;
  RecorderState recorder_;
  uint32_t unrecorded_ = 0;  // packets sent once the buffer was full
  std::chrono::steady_clock::time_point runStart_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point recordStart_ = runStart_;
};

// The device channel an action runs on, behind the tracking: for actions
// that ask the channel's own kind for more (watch's frame lines, a film).
const DeviceChannel* DeviceBehind(const DeviceChannel* channel);
DeviceChannel* DeviceBehind(DeviceChannel* channel);
