#include "cli/tracked_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "viewer/core/block.h"
#include "viewer/core/input_forwarding.h"
#include "viewer/core/recording_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// The data of a key-up as `key` sends an ordinary one: the repeat count's low byte.
constexpr uint32_t KEY_UP_DATA = KEY_UP_LPARAM & 0xFFu;

int64_t msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::string pointText(uint32_t packed) {
  const int16_t x = static_cast<int16_t>(packed & 0xFFFFu);
  const int16_t y = static_cast<int16_t>(packed >> 16);
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string hexKey(uint8_t key) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", key);
  return text;
}

// A word as a script would need it: quoted when it holds a space, a quote or
// a control character, which show as escapes.
std::string scriptWord(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word) {
    if (c == ' ' || c == '"' || c == '\'' || c == '\\' || c == '#' || static_cast<unsigned char>(c) < 0x20) {
      plain = false;
    }
  }
  if (plain) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The action as it was written: its name, arguments and options.
std::string actionText(const Action& action) {
  std::string text = action.kind->name;
  for (const std::string& word : action.args.positional) text += " " + scriptWord(word);
  for (const std::string& name : action.args.order) {
    const auto value = action.args.values.find(name);
    if (value != action.args.values.end()) {
      text += " " + name + " " + scriptWord(value->second);
    } else if (action.args.flags.count(name) != 0) {
      text += " " + name;
    }
  }
  return text;
}

// What an interrupted run (Ctrl-C, SIGTERM) still writes: the recording so
// far. Set while a recording runs; read by the signal handler only.
struct InterruptedRecording {
  const char* path = nullptr;
  const RecorderState* recorder = nullptr;
};
InterruptedRecording interrupted;

void writeAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t wrote = write(fd, at, size);
    if (wrote <= 0) return;
    at += wrote;
    size -= static_cast<size_t>(wrote);
  }
}

// Only async-signal-safe calls: the records as they stand, a line on stderr,
// then the signal's own end of the process.
extern "C" void onInterrupt(int signalNumber) {
  const InterruptedRecording run = interrupted;
  if (run.path != nullptr && run.recorder != nullptr) {
    const int fd = open(run.path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      writeAll(fd, run.recorder->records, recordedBytes(*run.recorder));
      close(fd);
    }
    static const char NOTE[] =
        "kestrane-cli: interrupted: the recording holds the events sent so far; "
        "keys or the pen still held were not let go\n";
    writeAll(STDERR_FILENO, NOTE, sizeof NOTE - 1);
  }
  std::signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void warn(const std::string& message) {
  std::fprintf(stderr, "kestrane-cli: warning: %s\n", message.c_str());
}

}  // namespace

TrackedChannel::~TrackedChannel() {
  interrupted = InterruptedRecording();
  BlockRelease(recorder_.records);
}

int32_t TrackedChannel::start(const SessionSettings& settings) {
  log_ = settings.log;
  recordPath_ = settings.recordPath;
  runStart_ = Clock::now();
  if (recordPath_.empty()) return 0;
  // Tried now, so that a path that cannot be written stops the run before
  // anything is sent; the whole recording replaces it at the end. An old
  // recording there stays as it is until then: a run killed half-way must
  // not leave it empty.
  int fd = open(recordPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = open(recordPath_.c_str(), O_WRONLY);
  if (fd < 0) {
    PrintCommandError("--record", "cannot create " + recordPath_ + ": " + std::strerror(errno));
    return EXIT_FAILED;
  }
  close(fd);
  if (created) unlink(recordPath_.c_str());
  recorder_.records = BlockAllocate(RECORD_BUFFER_BYTES);
  if (recorder_.records == nullptr) {
    PrintCommandError("--record", "out of memory");
    return EXIT_FAILED;
  }
  startRecording(recorder_, 0);
  interrupted = InterruptedRecording{recordPath_.c_str(), &recorder_};
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  return 0;
}

void TrackedChannel::attach(std::unique_ptr<DeviceChannel> device) {
  device_ = std::move(device);
  recordStart_ = Clock::now();
}

int32_t TrackedChannel::sendPacket(const CommandPacket& packet) {
  if (recorder_.records != nullptr) {
    if (recorder_.count >= RECORD_CAPACITY) ++unrecorded_;
    // Recorded before it goes out, as the viewer records its own input.
    appendRecord(recorder_, packet, static_cast<uint32_t>(msBetween(recordStart_, Clock::now())));
  }
  const int32_t status = device_->sendPacket(packet);
  if (status == 0) track(packet);
  return status;
}

int32_t TrackedChannel::fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) {
  return device_->fetchScreen(mode, screen);
}

int32_t TrackedChannel::pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) {
  return device_->pollFrame(mode, changed, replyBytes);
}

void TrackedChannel::track(const CommandPacket& packet) {
  const uint8_t key = static_cast<uint8_t>(packet.param);
  const auto held = std::find(held_.keys.begin(), held_.keys.end(), key);
  switch (packet.code) {
    case CMD_MOUSE_DOWN:
      held_.penDown = true;
      held_.penPoint = packet.data;
      break;
    case CMD_MOUSE_MOVE:
      held_.penPoint = packet.data;
      break;
    case CMD_MOUSE_UP:
      held_.penDown = false;
      break;
    case CMD_KEY_DOWN:
      if (held == held_.keys.end()) held_.keys.push_back(key);
      break;
    case CMD_KEY_UP:
      if (held != held_.keys.end()) held_.keys.erase(held);
      break;
    default:
      break;
  }
}

void TrackedChannel::logAction(const Action& action, Clock::time_point began,
                               int32_t status) const {
  if (!log_) return;
  const Clock::time_point now = Clock::now();
  const std::string result = status == 0 ? "ok" : "failed (exit " + std::to_string(status) + ")";
  std::fprintf(stderr, "%9.3f s  %s%s: %s in %lld ms\n", msBetween(runStart_, began) / 1000.0,
               action.where.c_str(), actionText(action).c_str(), result.c_str(),
               static_cast<long long>(msBetween(began, now)));
}

// The last key down comes up first, so a chord's modifiers outlast its key.
int32_t TrackedChannel::releaseHeld() {
  if (held_.penDown) {
    const uint32_t point = held_.penPoint;
    warn("the pen was still down at the end of the run: lifted at " + pointText(point));
    const int32_t status = sendPacket(makePenPacket(CMD_MOUSE_UP, NOTHING_HELD, point));
    if (status != 0) return status;
  }
  while (!held_.keys.empty()) {
    const uint8_t key = held_.keys.back();
    warn("key " + hexKey(key) + " was still down at the end of the run: released");
    const size_t before = held_.keys.size();
    const int32_t status = sendPacket(CommandPacket{CMD_KEY_UP, key, KEY_UP_DATA});
    if (status != 0) return status;
    if (held_.keys.size() == before) held_.keys.pop_back();
  }
  return 0;
}

int32_t TrackedChannel::writeRecording() {
  if (recordPath_.empty()) return 0;
  interrupted = InterruptedRecording();  // written here from now on
  if (unrecorded_ > 0) {
    warn(recordPath_ + " holds the first " + std::to_string(RECORD_CAPACITY) + " events; " +
         std::to_string(unrecorded_) + " more were sent but not recorded");
  }
  std::string error;
  if (SaveRecordingFile(recorder_, recordPath_.c_str(), &error) != RECORDING_OK) {
    PrintCommandError("--record", error);
    return EXIT_FAILED;
  }
  return 0;
}

int32_t TrackedChannel::finish(int32_t status) {
  if (device_ != nullptr && status != EXIT_LINK_LOST) {
    SetCurrentCommand("end of the run");
    const int32_t released = releaseHeld();
    if (status == 0) status = released;
  }
  const int32_t written = writeRecording();
  return status == 0 ? written : status;
}

const DeviceChannel* DeviceBehind(const DeviceChannel* channel) {
  const TrackedChannel* tracked = dynamic_cast<const TrackedChannel*>(channel);
  return tracked != nullptr ? tracked->device() : channel;
}

DeviceChannel* DeviceBehind(DeviceChannel* channel) {
  TrackedChannel* tracked = dynamic_cast<TrackedChannel*>(channel);
  return tracked != nullptr ? tracked->device() : channel;
}
