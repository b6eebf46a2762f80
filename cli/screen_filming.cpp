/*
 * Records a device's screen to a video while other callers go on using the same channel.
 * startFilm() opens the writer, takes over the interrupt signals and starts a thread in film(),
 * which looks for changes about every 40 ms, adds frames and closes the video through
 * finishFilm(). stopFilm() joins that thread and gives the signals back, so it is needed even
 * after a film that ended by itself; the destructor calls it if nobody did. Where both locks are
 * held, channelLock_ is taken before stateLock_, and that order must be kept.
 */
#include "cli/screen_filming.h"

#include <chrono>
#include <csignal>
#include <cstdio>

#include "cli/cli_args.h"
#include "cli/screen_image.h"
#include "protocol/command_packet.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the film looks for a change: 25 looks a second time the frames
// to within 40 ms, and an unchanged reply is only a header.
constexpr int64_t LOOK_MS = 40;

std::atomic<int> interruptSignal{0};
struct sigaction previousInt, previousTerm;

// Only stores the number: a signal handler may not lock a mutex or print, so the film's loop and
// waitForFilmEnd look at the flag instead.
void onInterrupt(int signal) { interruptSignal.store(signal); }

// Ctrl-C and SIGTERM only mark the film to be finished, never cut it short
// of the index that makes the file play.
void catchInterrupts() {
  // Cleared first, or the signal that ended an earlier film would end this one at once.
  interruptSignal.store(0);
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
  // A signal the program was started ignoring (a background job's Ctrl-C) stays ignored.
  if (previousInt.sa_handler == SIG_IGN) sigaction(SIGINT, &previousInt, nullptr);
  if (previousTerm.sa_handler == SIG_IGN) sigaction(SIGTERM, &previousTerm, nullptr);
}

// May run twice for one film, from finishFilm and then stopFilm; the second call puts the same
// saved handlers back.
void releaseInterrupts() {
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
}

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void printVideoError(const std::string& message) {
  std::fprintf(stderr, "kestrane-cli: video: %s\n", message.c_str());
}

}  // namespace

FilmedChannel::FilmedChannel(std::unique_ptr<DeviceChannel> inner) : inner_(std::move(inner)) {}

FilmedChannel::~FilmedChannel() {
  if (!filming()) return;
  bool ended = false;
  {
    // Held only for this read: stopFilm locks the same mutex, which is not recursive.
    std::lock_guard<std::mutex> hold(stateLock_);
    ended = ended_;
  }
  if (!ended) printVideoError("no 'video stop' before the end: " + path_ + " is closed there");
  stopFilm();
}

int32_t FilmedChannel::sendPacket(const CommandPacket& packet) {
  std::lock_guard<std::mutex> hold(channelLock_);
  const int32_t status = inner_->sendPacket(packet);
  std::lock_guard<std::mutex> state(stateLock_);
  pen_ = PenAfterCommand(pen_, packet.code, packet.data);
  // Wakes the film early, so a moved pen need not wait out the 40 ms.
  wake_.notify_all();
  return status;
}

int32_t FilmedChannel::fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) {
  std::lock_guard<std::mutex> hold(channelLock_);
  filmMissed_ = true;  // settling may take changes the film has not seen
  return inner_->fetchScreen(mode, screen);
}

int32_t FilmedChannel::pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) {
  std::lock_guard<std::mutex> hold(channelLock_);
  const int32_t status = inner_->pollFrame(mode, changed, replyBytes);
  // Returning here leaves runnerMissed_ set, so a change still owed is reported by the next poll
  // that succeeds.
  if (status != 0) return status;
  if (*changed) filmMissed_ = true;
  // If the film's poll took a change, the device may now answer unchanged; the caller is still
  // told of it, once.
  if (runnerMissed_) *changed = true;
  runnerMissed_ = false;
  return 0;
}

int32_t FilmedChannel::look(bool* changed, std::vector<uint8_t>* screen) {
  std::lock_guard<std::mutex> hold(channelLock_);
  *changed = filmMissed_;
  filmMissed_ = false;
  if (!*changed) {
    uint32_t replyBytes = 0;
    const int32_t status = inner_->pollFrame(ColorMode::High, changed, &replyBytes);
    if (status != 0) return status;
    if (*changed) runnerMissed_ = true;
  }
  // Fetched under the same hold of channelLock_ as the poll, so no other command comes between
  // them.
  return *changed ? inner_->fetchScreen(ColorMode::High, screen) : 0;
}

void FilmedChannel::film() {
  const Clock::time_point start = Clock::now();
  std::vector<uint8_t> screen, shown;
  PenState shownPen;
  filmMissed_ = true;  // the first look takes the whole screen
  for (;;) {
    // A change is stamped with the moment its look began: it happened before then.
    const int64_t seen = shown.empty() ? 0 : msSince(start);
    bool changed = false;
    int32_t status = look(&changed, &screen);
    PenState pen;
    {
      std::lock_guard<std::mutex> state(stateLock_);
      pen = pen_;
    }
    const bool penChanged = settings_.showPen && !SamePenPicture(pen, shownPen);
    // A reported change may settle to the same pixels, which adds no frame. When only the pen
    // changed, the picture in shown is used again.
    if (status == 0 && ((changed && screen != shown) || penChanged)) {
      if (changed) shown = screen;
      shownPen = pen;
      std::string error;
      const RgbImage picture = ScreenCopyToRgb(shown.data(), ColorMode::High);
      if (AddVideoFrame(writer_.get(), picture.pixels.data(), seen, pen, &error) != 0) {
        printVideoError(path_ + ": " + error);
        status = EXIT_FAILED;
      }
    }
    std::unique_lock<std::mutex> state(stateLock_);
    if (status != 0) filmStatus_ = status;
    if (status != 0 || stopRequested_ || interruptSignal.load() != 0) break;
    // A stop or a pen change ends the wait early; an interrupt notifies nobody and is seen within
    // about 40 ms.
    wake_.wait_for(state, std::chrono::milliseconds(LOOK_MS), [&] {
      return stopRequested_ || (settings_.showPen && !SamePenPicture(pen_, shownPen));
    });
  }
  finishFilm(msSince(start));
}

void FilmedChannel::finishFilm(int64_t endMs) {
  std::string error;
  const int32_t finished = FinishVideo(writer_.get(), endMs, &error);
  if (finished != 0) printVideoError(path_ + ": " + error);
  // Released before ended_ is set, so whoever sees ended_ finds the writer already gone.
  writer_.reset();
  const int signal = interruptSignal.load();
  {
    std::lock_guard<std::mutex> state(stateLock_);
    // An earlier failure keeps its own status.
    if (finished != 0 && filmStatus_ == 0) filmStatus_ = EXIT_FAILED;
    ended_ = true;
    wake_.notify_all();
  }
  if (signal != 0 && !interruptEnds_) {
    // The film is safe; now the interrupt does what it would have done.
    printVideoError("interrupted: " + path_ + " is closed");
    // The old handlers must be back before the raise, or onInterrupt would merely store the signal
    // again.
    releaseInterrupts();
    std::raise(signal);
  }
}

int32_t FilmedChannel::startFilm(const std::string& path, const VideoSettings& settings,
                                 bool interruptEnds) {
  // Stays true until stopFilm joins the thread, even if the film has already ended.
  if (filming()) {
    printVideoError("a film is already running (into " + path_ + "): 'video stop' it first");
    return EXIT_USAGE;
  }
  std::string error;
  writer_ = OpenVideo(path, settings, &error);
  if (writer_ == nullptr) {
    printVideoError(error);
    return EXIT_FAILED;
  }
  path_ = path;
  settings_ = settings;
  interruptEnds_ = interruptEnds;
  stopRequested_ = false;
  ended_ = false;
  filmStatus_ = 0;
  catchInterrupts();
  // Started last: the thread reads the path, settings and writer without a lock, so they must be
  // set by now.
  thread_ = std::thread(&FilmedChannel::film, this);
  return 0;
}

bool FilmedChannel::waitForFilmEnd(int64_t ms) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  std::unique_lock<std::mutex> state(stateLock_);
  for (;;) {
    // Tested before the time, so 0 ms is a plain query. On an interrupt the file may still be
    // open; stopFilm waits for it to close.
    if (ended_ || interruptSignal.load() != 0) return true;
    if (ms >= 0 && Clock::now() >= until) return false;
    // Short waits: the interrupt is a flag that nothing notifies.
    wake_.wait_for(state, std::chrono::milliseconds(LOOK_MS));
  }
}

int32_t FilmedChannel::stopFilm() {
  if (!filming()) {
    printVideoError("no film is running ('video start OUT.mp4' begins one)");
    return EXIT_USAGE;
  }
  {
    std::lock_guard<std::mutex> state(stateLock_);
    stopRequested_ = true;
    wake_.notify_all();
  }
  // Joined with stateLock_ released, since the thread needs it to finish; afterwards filmStatus_
  // can be read without it.
  thread_.join();
  releaseInterrupts();
  return filmStatus_;
}
