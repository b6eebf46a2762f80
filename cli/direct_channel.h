#pragma once
// The CLI's own session as a DeviceChannel: DeviceSession (the link) and a
// FrameMirror of its own. Opened once for a whole run of actions.
//
// One thread. The channel owns the session and the mirror; destroying it
// sends CMD_QUIT and stops the remote API.
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/device_channel.h"
#include "cli/device_session.h"
#include "viewer/core/frame_requests.h"
#include "viewer/core/frame_schedule.h"

class DirectChannel final : public DeviceChannel {
 public:
  ~DirectChannel() override;

  // 0 once the session is up; otherwise the error has been printed and the
  // exit status comes back.
  int32_t open(const SessionSettings& settings);

  int32_t sendPacket(const CommandPacket& packet) override;
  int32_t fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) override;
  int32_t pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) override;
  uint32_t pollWaitMs() override;

  // The last reply pollFrame applied, for watch's per-frame lines.
  const FetchedFrame& lastFrame() const { return last_; }

 private:
  // Refreshes both copies when the mirror held the other mode.
  void useMode(ColorMode mode);
  int32_t linkLost();

  DeviceSession session_;
  FrameMirror mirror_;
  ColorMode mode_ = ColorMode::High;
  FetchedFrame last_;
  QuietPeriod quiet_;  // a screen fetched after input waits until the handheld has drawn
  FrameSchedule schedule_;  // its clock: nowMs()
  uint32_t timeoutMs_ = DEFAULT_CONNECT_TIMEOUT_MS;
  bool lossReported_ = false;
};

// The channel every device action runs on: a gateway when settings.via is
// set, otherwise an own session. 0 and *channel, or the exit status (the
// error printed under `command`).
int32_t OpenDeviceChannel(const SessionSettings& settings, const char* command,
                          std::unique_ptr<DeviceChannel>* channel);
