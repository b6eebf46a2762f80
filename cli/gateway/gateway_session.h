#pragma once
// The gateway's one session with the handheld, on a thread of its own: opens
// it as the CLI does (CMD_INIT), asks for frames when the frame schedule
// says (viewer/core/frame_schedule.h; its still period is --interval), keeps
// the mirror, and opens a new session
// whenever the link breaks. Input, mode changes, refreshes, recording and
// playback are requests queued by other threads and carried out here between
// frames, so the handheld sees one well-ordered stream.
//
// Threads: the session thread owns the DeviceLink, the FrameMirror and the
// recorder. The published state (status, and the last complete screen) is
// guarded by a mutex and read by any thread through status() and copyScreen().
// `onChange` runs on the session thread after each published change; it must
// be quick (the server posts the news to its I/O thread).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/gateway/screen_png.h"
#include "cli/gateway/serve_options.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"

enum class LinkState : uint8_t { Connecting, Up, Lost };

const char* LinkStateName(LinkState state);
const char* ColorModeName(ColorMode mode);

struct GatewayStatus {
  LinkState link = LinkState::Connecting;
  ColorMode mode = ColorMode::High;
  bool complete = false;     // the published screen is whole in `mode`
  bool recording = false;
  bool playing = false;
  uint32_t generation = 0;   // grows with every change of the published screen
  uint32_t lastReplyBytes = 0;  // body length of the last frame reply
  uint32_t sessions = 0;     // sessions opened with the handheld so far; the latest is open while Up
};

// What changed: the screen rectangle (may be empty) and whether the status
// fields other than the generation did.
// One queued request for the session thread.
struct SessionRequest {
  enum Kind : uint8_t { Packet, Mode, Refresh, RecordStart, RecordStop, Play } kind = Packet;
  CommandPacket packet;
  ColorMode mode = ColorMode::High;
  std::string name;
};

using SessionChangeHandler = std::function<void(const ScreenRect& changed, bool statusChanged)>;

class GatewaySession {
 public:
  GatewaySession(const ServeOptions& options, SessionChangeHandler onChange);
  ~GatewaySession();
  GatewaySession(const GatewaySession&) = delete;
  GatewaySession& operator=(const GatewaySession&) = delete;

  // False when the mirror's buffers could not be had.
  bool start();
  // Ends the session (CMD_QUIT), saving a recording in progress, and joins the thread.
  void stop();

  // Any thread. Pen and key packets, sent in order; false (nothing queued)
  // while the link is not up or too much is queued already.
  bool submitPackets(const CommandPacket* packets, int32_t count);
  void requestMode(ColorMode mode);
  void requestRefresh();
  void requestRecording(bool start);
  // `name` is a file in the recordings folder (IsRecordingName).
  void requestPlayback(const std::string& name);

  GatewayStatus status() const;
  // The status and, in *screen, the published screen (SCREEN_BYTES).
  GatewayStatus copyScreen(std::vector<uint8_t>* screen) const;

  const std::string& recordingsFolder() const { return options_.recordingsFolder; }
  // " NAME" for the lines the gateway prints, in a lab; "" otherwise.
  std::string nameForLog() const {
    return options_.handheldName.empty() ? "" : " " + options_.handheldName;
  }

 private:
  friend struct SessionWorker;
  void run();
  void enqueue(SessionRequest request);

  ServeOptions options_;
  SessionChangeHandler onChange_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<SessionRequest> queue_;
  bool stopping_ = false;
  GatewayStatus status_;
  std::vector<uint8_t> screen_;
  std::thread thread_;
};

