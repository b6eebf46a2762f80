/*
 * Keeps a published copy of one handheld's screen and status up to date from a thread of its own,
 * and carries input to the device. Other threads add requests to a queue under the mutex and read
 * the copy under the same mutex; the worker takes the queue in batches, talks to the device
 * without the lock, then publishes and calls the change handler. The worker opens a session,
 * fetches a whole screen, polls until the link breaks, and tries again after a pause. Recorder and
 * playback state belong to that thread alone and outlive a single session.
 */
#include "cli/gateway/gateway_session.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/device_session.h"
#include "cli/gateway/recording_names.h"
#include "rapi/rapi_client.h"
#include "codec/code_stream.h"
#include "viewer/core/block.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"
#include "viewer/core/frame_schedule.h"
#include "viewer/core/input_forwarding.h"
#include "viewer/core/recorder.h"
#include "viewer/core/recording_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Enough for every client at its message rate for a while; beyond it input is refused.
constexpr size_t MAX_QUEUED_REQUESTS = 4096;
// The longest wait between two attempts; a queued request wakes the thread sooner and so brings
// the next attempt forward.
constexpr milliseconds RECONNECT_PAUSE{1000};

// False when the reply was empty, had a bad rectangle, or was applied but did not decode. The
// decode result counts only for an applied frame.
bool isWholeReply(const FetchedFrame& frame) {
  if (frame.bodyLength == 0) return false;
  if (frame.result.outcome == FRAME_BAD_RECTANGLE) return false;
  return frame.result.outcome != FRAME_APPLIED || frame.result.decodeResult == LZW_OK;
}

}  // namespace

const char* LinkStateName(LinkState state) {
  switch (state) {
    case LinkState::Up:
      return "up";
    case LinkState::Lost:
      return "lost";
    default:
      return "connecting";
  }
}

const char* ColorModeName(ColorMode mode) { return mode == ColorMode::High ? "high" : "low"; }

// Everything the session thread owns; lives on its stack for the gateway's life.
struct SessionWorker {
  // The queue, status and screen in `owner` are shared and need its mutex; the other members are
  // touched by the session thread alone.
  GatewaySession& owner;
  FrameMirror mirror;
  RecorderState recorder;
  DeviceSession* session = nullptr;  // the open session, or null between sessions
  ViewerEffects effects;
  ViewState view;
  // Zero for the ticks that the recorder, playback and frame schedule count in. They are
  // milliseconds in 32 bits, so they wrap after about 49.7 days.
  Clock::time_point origin = Clock::now();
  Clock::time_point nextPlaybackTick;
  bool playbackEnded = false;  // the playback asked to stop after its last record
  ColorMode mode = ColorMode::High;
  FrameSchedule frames;

  explicit SessionWorker(GatewaySession& gateway) : owner(gateway) {
    // The effects call back through this pointer, so a worker must stay where it was built.
    effects.context = this;
    effects.tickCount = [](void* context) {
      const SessionWorker* worker = static_cast<SessionWorker*>(context);
      return static_cast<uint32_t>(
          std::chrono::duration_cast<milliseconds>(Clock::now() - worker->origin).count());
    };
    effects.stopPlayback = [](void* context) {
      // Only sets a flag; stepPlayback ends the playback once playbackStep has returned, so the
      // recorder is not stopped in the middle of a step.
      static_cast<SessionWorker*>(context)->playbackEnded = true;
    };
    effects.inputSent = [](void* context) {
      SessionWorker* worker = static_cast<SessionWorker*>(context);
      FrameScheduleInput(&worker->frames, worker->now());
    };
    frames.idleIntervalMs = gateway.options_.intervalMs;
  }

  uint32_t now() const { return EffectTickCount(effects); }

  void updateStatus(const std::function<void(GatewayStatus&)>& change) {
    {
      std::lock_guard<std::mutex> lock(owner.mutex_);
      change(owner.status_);
    }
    // Called with the lock released, so a handler may call status() without a deadlock. The empty
    // rectangle means no pixels changed.
    owner.onChange_(ScreenRect{}, true);
  }

  void setLink(LinkState state) {
    updateStatus([state](GatewayStatus& status) {
      // Counts arrivals at Up, not calls: Connecting to Up adds one, Up to Up adds nothing.
      if (state == LinkState::Up && status.link != LinkState::Up) ++status.sessions;
      status.link = state;
    });
  }

  void publishRecorderState() {
    const bool recording = recorder.sessionMode == RecorderMode::Recording;
    const bool playing = recorder.sessionMode == RecorderMode::Playing;
    updateStatus([&](GatewayStatus& status) {
      status.recording = recording;
      status.playing = playing;
    });
  }

  // Brings the published screen up to the mirror; tells the clients what changed.
  void publish(bool whole, uint32_t replyBytes) {
    // The comparison needs the old published pixels, so it comes before the copy. A poll that
    // changes no pixel leaves the generation alone and tells nobody, though the reply size is
    // still noted. With `whole` the entire screen counts as changed and the status is announced
    // too.
    ScreenRect changed;
    {
      std::lock_guard<std::mutex> lock(owner.mutex_);
      GatewayStatus& status = owner.status_;
      changed = whole ? WHOLE_SCREEN : ChangedRect(owner.screen_.data(), mirror.screenCopy, mode);
      if (!IsEmptyRect(changed)) {
        std::memcpy(owner.screen_.data(), mirror.screenCopy, SCREEN_BYTES);
        ++status.generation;
      }
      status.lastReplyBytes = replyBytes;
      status.mode = mode;
      status.complete = true;
    }
    if (!IsEmptyRect(changed) || whole) owner.onChange_(changed, whole);
  }

  // A fresh whole screen: both copies start again from zero (CMD_RESET_FRAME).
  void refresh() {
    // The reset goes out before the fetch and the mirror is cleared with it, so the next frames
    // build on the same empty screen at both ends. If the link breaks on the way nothing is
    // published, and readers keep the previous screen.
    session->link.sendCode(CMD_RESET_FRAME);
    ClearScreenCopy(&mirror);
    FrameScheduleSent(&frames, now());
    FetchSettledScreen(mirror, session->link, mode);
    FrameScheduleReplied(&frames, now(), true);
    if (!session->link.broken) publish(true, 0);
  }

  void poll() {
    FrameScheduleSent(&frames, now());
    const FetchedFrame frame = FetchFrame(mirror, session->link, mode);
    FrameScheduleReplied(&frames, now(), frame.result.outcome == FRAME_APPLIED);
    if (session->link.broken) return;
    // A reply that was dropped or did not decode leaves the agent's previous
    // frame ahead of the mirror: only a refresh brings them back in step.
    if (!isWholeReply(frame)) {
      // The refresh publishes by itself; going on from here would publish a mirror that is out of
      // step.
      refresh();
      return;
    }
    publish(false, frame.bodyLength);
  }

  void saveRecording() {
    // Ends the recording before writing it, and writes nothing when stopSession returns false. The
    // new recorder state is published by the callers that serve requests, not here.
    if (!stopSession(recorder)) return;
    const std::string& folder = owner.options_.recordingsFolder;
    MakeRecordingsFolder(folder);
    const std::string name = TimestampedName(folder, ".rec");
    std::string message;
    if (SaveRecordingFile(recorder, (folder + "/" + name).c_str(), &message) == RECORDING_OK) {
      std::printf("serve: saved %d events as %s/%s\n", recorder.count, folder.c_str(),
                  name.c_str());
    } else {
      std::fprintf(stderr, "kestrane-cli: serve: %s\n", message.c_str());
    }
    std::fflush(stdout);
  }

  void startPlaying(const std::string& name) {
    // Loading a file reuses the same recorder, so a running recording has to be written out first.
    if (recorder.sessionMode == RecorderMode::Recording) saveRecording();
    const std::string path = owner.options_.recordingsFolder + "/" + name;
    std::string message;
    if (LoadRecordingForPlayback(recorder, path.c_str(), now(), &message) != RECORDING_OK) {
      std::fprintf(stderr, "kestrane-cli: serve: %s\n", message.c_str());
      return;
    }
    // Nothing would ever fall due, and the playback would never end by itself.
    if (recorder.count == 0) stopSession(recorder);
    playbackEnded = false;
    nextPlaybackTick = Clock::now();  // records at time 0 go at once
  }

  // Packets, mode changes and refreshes return directly; what breaks out of the switch touched the
  // recorder, so its state is published at the end, even after a playback that failed to load.
  void handle(const SessionRequest& request) {
    switch (request.kind) {
      case SessionRequest::Packet: {
        const InputContext input{&view, &recorder, &effects};
        emitPacket(input, request.packet);
        return;
      }
      case SessionRequest::Mode:
        if (request.mode == mode) return;
        mode = request.mode;
        view.colorMode = mode;
        // Tells readers that the published screen is still in the old mode. The publish at the end
        // of refresh() sets it again; if the link breaks first, it stays false.
        updateStatus([](GatewayStatus& status) { status.complete = false; });
        refresh();
        return;
      case SessionRequest::Refresh:
        refresh();
        return;
      case SessionRequest::RecordStart:
        if (recorder.sessionMode == RecorderMode::Recording) return;
        startRecording(recorder, now());
        break;
      case SessionRequest::RecordStop:
        saveRecording();
        stopSession(recorder);  // also ends a playback
        break;
      case SessionRequest::Play:
        startPlaying(request.name);
        break;
    }
    publishRecorderState();
  }

  // Between sessions: what needs no handheld is done, input is dropped.
  void handleOffline(const SessionRequest& request) {
    if (request.kind == SessionRequest::Mode) {
      mode = request.mode;
      view.colorMode = mode;
    } else if (request.kind == SessionRequest::RecordStart &&
               recorder.sessionMode != RecorderMode::Recording) {
      startRecording(recorder, now());
      publishRecorderState();
    } else if (request.kind == SessionRequest::RecordStop) {
      saveRecording();
      publishRecorderState();
    }
  }

  // Sends what has fallen due, then wakes for the next record's own time,
  // taken from the start so that a late wake-up never shifts the rest.
  void stepPlayback() {
    if (recorder.sessionMode != RecorderMode::Playing || Clock::now() < nextPlaybackTick) return;
    playbackStep(recorder, effects);
    const uint32_t tick = now();
    // Counted from `origin`: at tick 1200 with 300 ms to wait, the next step is due at origin +
    // 1500 ms, however late this one ran.
    nextPlaybackTick = origin + milliseconds(tick + playbackWaitMs(recorder, tick));
    if (playbackEnded) {
      stopSession(recorder);
      publishRecorderState();
    }
  }

  // Takes the queued requests, or waits for one until `deadline`. False when stopping.
  bool nextRequests(Clock::time_point deadline, std::deque<SessionRequest>* requests) {
    std::unique_lock<std::mutex> lock(owner.mutex_);
    owner.wake_.wait_until(lock, deadline,
                           [&] { return owner.stopping_ || !owner.queue_.empty(); });
    requests->swap(owner.queue_);
    return !owner.stopping_;
  }

  void runSession() {
    ClearScreenCopy(&mirror);
    FrameScheduleStart(&frames, now());
    // The screen is fetched before the link is called up, so a reader who sees Up has a screen to
    // show; submitPackets refuses input until then.
    refresh();
    if (session->link.broken) return;
    setLink(LinkState::Up);
    std::deque<SessionRequest> requests;
    while (!session->link.broken) {
      // Requests go out one at a time on this thread: one is never in flight here.
      Clock::time_point deadline =
          Clock::now() + milliseconds(FrameScheduleWait(frames, now()));
      // A playback may need the thread before the next poll does, so the earlier of the two times
      // wins.
      if (recorder.sessionMode == RecorderMode::Playing) {
        deadline = std::min(deadline, nextPlaybackTick);
      }
      if (!nextRequests(deadline, &requests)) return;
      for (const SessionRequest& request : requests) {
        // The link can break in the middle of a batch; the rest of it is then passed over.
        if (!session->link.broken) handle(request);
      }
      requests.clear();
      stepPlayback();
      // Checked after each batch, so a steady flow of input does not keep the screen from being
      // polled.
      if (FrameScheduleWait(frames, now()) == 0 && !session->link.broken) poll();
    }
  }

  void endSession() {
    // A playback ends with its session, while a recording goes on into the next one.
    if (recorder.sessionMode == RecorderMode::Playing) {
      stopSession(recorder);
      publishRecorderState();
    }
    // Points into the session about to be closed, which run() destroys after this returns, so it
    // is cleared first.
    effects.link = nullptr;
    const bool broken = session->link.broken;
    CloseDeviceSession(*session);
    session = nullptr;
    {
      std::lock_guard<std::mutex> lock(owner.mutex_);
      owner.queue_.clear();  // input meant for the session that ended
    }
    if (broken) {
      std::fprintf(stderr, "kestrane-cli: serve: the link to the handheld%s broke\n",
                   owner.nameForLog().c_str());
    }
  }

  // Each pass opens one session on its own stack. When stopping, runSession returns, endSession
  // closes the link, and nextRequests returns false at once, which leaves the loop.
  void run() {
    std::deque<SessionRequest> ignored;
    for (;;) {
      setLink(LinkState::Connecting);
      DeviceSession opened;
      if (OpenDeviceSession(opened, "serve", owner.options_.session)) {
        session = &opened;
        effects.link = &opened.link;
        std::printf("serve: connected to the handheld%s\n", owner.nameForLog().c_str());
        std::fflush(stdout);
        runSession();
        endSession();
      }
      setLink(LinkState::Lost);
      if (!nextRequests(Clock::now() + RECONNECT_PAUSE, &ignored)) break;
      for (const SessionRequest& request : ignored) handleOffline(request);
      ignored.clear();
    }
    // A recording still running at shutdown is written out and not lost.
    if (recorder.sessionMode == RecorderMode::Recording) saveRecording();
  }
};

GatewaySession::GatewaySession(const ServeOptions& options, SessionChangeHandler onChange)
    : options_(options), onChange_(std::move(onChange)), screen_(SCREEN_BYTES, 0) {}

GatewaySession::~GatewaySession() { stop(); }

bool GatewaySession::start() {
  // The worker lives on this thread's stack, so its buffers are released here, after run() has
  // returned. start() does not wait for a connection; status() tells how the link fares.
  thread_ = std::thread([this] {
    // Each handheld of a lab is reached on its own session thread.
    RapiUseHandheldOnThisThread(options_.session.handheld);
    SessionWorker worker(*this);
    if (CreateFrameMirror(&worker.mirror) != 1) {
      std::fprintf(stderr, "kestrane-cli: serve: out of memory\n");
      return;
    }
    worker.recorder.records = BlockAllocate(RECORD_BUFFER_BYTES);
    if (worker.recorder.records != nullptr) worker.run();
    BlockRelease(worker.recorder.records);
    ReleaseFrameMirror(&worker.mirror);
  });
  return true;
}

void GatewaySession::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the session thread cannot miss it between testing its condition and
    // going to sleep. Calling stop() twice is fine, but not from the session thread, which would
    // join itself.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GatewaySession::enqueue(SessionRequest request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the request without telling the caller; submitPackets is the one that reports a full
    // queue.
    if (queue_.size() >= MAX_QUEUED_REQUESTS) return;
    queue_.push_back(std::move(request));
  }
  wake_.notify_all();
}

bool GatewaySession::submitPackets(const CommandPacket* packets, int32_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // All the packets or none, next to each other in the queue: with 4090 waiting, a batch of 6
    // fits exactly and a batch of 10 is refused whole.
    if (status_.link != LinkState::Up || queue_.size() + static_cast<size_t>(count) >
                                             MAX_QUEUED_REQUESTS) {
      return false;
    }
    for (int32_t i = 0; i < count; ++i) {
      SessionRequest request;
      request.packet = packets[i];
      queue_.push_back(request);
    }
  }
  wake_.notify_all();
  return true;
}

// Returns before anything has changed; the status shows the new mode once the session thread has
// published a screen in it.
void GatewaySession::requestMode(ColorMode mode) {
  SessionRequest request;
  request.kind = SessionRequest::Mode;
  request.mode = mode;
  enqueue(request);
}

void GatewaySession::requestRefresh() {
  SessionRequest request;
  request.kind = SessionRequest::Refresh;
  enqueue(request);
}

void GatewaySession::requestRecording(bool start) {
  SessionRequest request;
  request.kind = start ? SessionRequest::RecordStart : SessionRequest::RecordStop;
  enqueue(request);
}

void GatewaySession::requestPlayback(const std::string& name) {
  // The name becomes part of a file path in startPlaying, so one that does not pass is dropped
  // here without a message.
  if (!IsRecordingName(name)) return;
  SessionRequest request;
  request.kind = SessionRequest::Play;
  request.name = name;
  enqueue(request);
}

GatewayStatus GatewaySession::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

// Pixels and status are copied under one lock, so the generation and mode returned belong to
// exactly these bytes.
GatewayStatus GatewaySession::copyScreen(std::vector<uint8_t>* screen) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *screen = screen_;
  return status_;
}
