// kestrane-handheld: the simulated handheld. The remote-API server and the
// handheld's platform (display, core services, input) in one process, with
// the simulated shell on its screen.
//
// Threads: main sets everything up and then only waits for signals (all of
// them are blocked in every thread and taken here with sigwait, so no thread
// is ever interrupted); the server, the display and each session have their
// own threads.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "handheld/core_services.h"
#include "handheld/device_root.h"
#include "handheld/display.h"
#include "handheld/host_context.h"
#include "handheld/host_options.h"
#include "handheld/input_injection.h"
#include "handheld/library_loader.h"
#include "handheld/screen_dump.h"
#include "kestrane_version.h"
#include "handheld/session.h"
#include "protocol/byte_order.h"
#include "protocol/limits.h"
#include "rapi/rapi_server.h"

namespace {

// How long shutdown waits for a session's export to return after its stream
// was cut.
constexpr uint32_t SESSION_END_TIMEOUT_MS = 3000;

// Returns the status it was given, so callers can report and leave in one statement. The process
// ends with 1 for a failed start and 2 for a bad command line.
int fail(const std::string& message, int status) {
  std::fprintf(stderr, "kestrane-handheld: %s\n", message.c_str());
  return status;
}

// One name=value line per counter. The four groups are read one after the other, not under a
// common lock, so counters of different groups may be slightly apart.
std::string statusText() {
  const DisplayCounts display = DisplayCountsNow();
  const CoreServiceCounts core = CoreServiceCountsNow();
  const SessionCounts sessions = SessionCountsNow();
  const InputCounts input = InputCountsNow();
  const std::pair<const char*, uint64_t> values[] = {
      {"gx_open_display", display.openDisplay},   {"gx_close_display", display.closeDisplay},
      {"gx_begin_draw", display.beginDraw},       {"gx_end_draw", display.endDraw},
      {"sessions_started", sessions.started},     {"sessions_ended", sessions.ended},
      {"session_running", sessions.running ? 1u : 0u},
      {"virtual_alloc_blocks", core.virtualBlocks}, {"virtual_alloc_bytes", core.virtualBytes},
      {"local_alloc_blocks", core.localBlocks},   {"live_threads", core.liveThreads},
      {"threads_created", core.threadsCreated},   {"open_thread_handles", core.openThreadHandles},
      {"pen_events", input.penEvents},            {"key_events", input.keyEvents},
  };
  std::string text;
  for (const auto& value : values) text += std::string(value.first) + "=" + std::to_string(value.second) + "\n";
  return text;
}

int32_t answerQuery(uint16_t type, std::vector<uint8_t>* payload) {
  if (type == RAPI_REQUEST_STATUS) {
    const std::string text = statusText();
    payload->assign(text.begin(), text.end());
    return RAPI_S_OK;
  }
  // Every request type other than the status gets the screen. SCREEN_BYTES counts bytes and a
  // pixel takes two, hence the half: 153600 bytes are 76800 pixels.
  std::vector<uint16_t> pixels(SCREEN_BYTES / 2);
  DisplayReadScreen(pixels.data());
  payload->resize(SCREEN_BYTES);
  // Pixels are written one by one in little-endian order, so the reply does not depend on the byte
  // order of the machine.
  for (size_t i = 0; i < pixels.size(); ++i) writeU16le(payload->data() + 2 * i, pixels[i]);
  return RAPI_S_OK;
}

void dumpScreen(const std::string& path) {
  // Reached only through SIGUSR1, since the dump at exit is skipped when no path was given.
  if (path.empty()) {
    HostNote("SIGUSR1 without --dump: no screen dump written");
    return;
  }
  std::vector<uint16_t> pixels(SCREEN_BYTES / 2);
  DisplayReadScreen(pixels.data());
  std::string error;
  if (WriteScreenDump(path, pixels.data(), &error)) {
    HostNote("screen dump written to " + path);
  } else {
    HostNote(error);
    std::fprintf(stderr, "kestrane-handheld: %s\n", error.c_str());
  }
}

// The port goes to a file beside the final one and is renamed into place, so a script that waits
// for the file never reads it empty or half written.
bool writePortFile(const std::string& path, uint16_t port, std::string* error) {
  const std::string temporary = path + ".part";
  FILE* file = std::fopen(temporary.c_str(), "w");
  bool written = file != nullptr && std::fprintf(file, "%u\n", port) > 0;
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // too, because buffered text may only fail to reach the disk at this point.
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write the port file " + path;
    return false;
  }
  return true;
}

bool openLogs(const HostOptions& options, std::string* error) {
  HostContext& host = Host();
  if (options.debugLogPath.empty()) {
    LogFileUseStderr(&host.debugLog);
  } else if (!LogFileOpen(&host.debugLog, options.debugLogPath, error)) {
    return false;
  }
  return LogFileOpen(&host.eventLog, options.eventLogPath, error);
}

Shell* createShell(const HostOptions& options, std::string* error) {
  ShellOptions shellOptions;
  shellOptions.imagePath = options.imagePath;
  shellOptions.imageFit = options.imageFit;
  shellOptions.animation = options.animation;
  // Set only when given, so that an empty option leaves the default of ShellOptions in place.
  if (!options.ownerName.empty()) shellOptions.ownerName = options.ownerName;
  shellOptions.showSeconds = options.showSeconds;
  shellOptions.fixedTimeMs = options.fixedTimeMs;
  return ShellCreate(shellOptions, error);
}

// Until SIGINT, SIGTERM or SIGHUP; SIGUSR1 writes a screen dump.
void waitForTheEnd(const sigset_t& signals, const std::string& dumpPath) {
  for (;;) {
    int signal = 0;
    // A failed sigwait delivers no signal, so the loop just waits again.
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGUSR1) {
      dumpScreen(dumpPath);
      continue;
    }
    HostNote(std::string("shutting down on ") + (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP"));
    return;
  }
}

// Start-up goes from the logs through the device root and the shell to the display, and the server
// comes last, so the first request finds everything it needs. Shutdown begins with the server, so
// that nothing new comes in while the rest is taken down.
int run(const HostOptions& options, const sigset_t& signals) {
  std::string error;
  if (!openLogs(options, &error)) return fail(error, 1);
  const std::string rootOption = options.root.empty() ? DefaultDeviceRoot() : options.root;
  if (rootOption.empty()) return fail("no device root found; give one with --root DIR", 1);
  std::string root;
  if (!DeviceRootRealPath(rootOption, &root, &error)) return fail(error, 1);
  SessionsUseDeviceRoot(root);

  Shell* shell = createShell(options, &error);
  if (shell == nullptr) return fail(error, 1);
  // Set before the display and the server start, so neither begins without a shell.
  Host().shell = shell;
  DisplayStart();

  RapiServerConfig config;
  config.listenAddress = options.listenAddress;
  config.port = options.port;
  RapiServerHandlers handlers;
  handlers.prepareInvoke = PrepareInvocation;
  handlers.startSession = StartSession;
  handlers.query = answerQuery;
  RapiServer* server = RapiServerStart(config, std::move(handlers), &error);
  if (server == nullptr) return fail(error, 1);
  // Asked of the server, because with --port 0 the number is only known once it listens.
  const uint16_t port = RapiServerPort(server);
  if (!options.portFile.empty() && !writePortFile(options.portFile, port, &error)) {
    RapiServerStop(server);
    return fail(error, 1);
  }
  // Only an IPv6 address contains a colon. It is put in brackets to set it apart from the port, as
  // in [::1]:9710.
  const bool v6 = options.listenAddress.find(':') != std::string::npos;
  std::printf("kestrane-handheld: listening on %s%s%s:%u, device root %s\n", v6 ? "[" : "",
              options.listenAddress.c_str(), v6 ? "]" : "", port, root.c_str());
  // stdout is fully buffered when it is a pipe or a file, and without the flush a program waiting
  // for this line would not see it until exit.
  std::fflush(stdout);
  HostNote("listening on port " + std::to_string(port) + ", device root " + root);

  waitForTheEnd(signals, options.dumpPath);

  RapiServerStop(server);
  const bool ended = EndSessions(SESSION_END_TIMEOUT_MS);
  // A library whose export is still running is not told to detach under it.
  if (ended) DetachDeviceLibraries();
  DisplayStop();
  // Taken after the display has stopped and before the shell is destroyed, so the file holds the
  // last screen.
  if (!options.dumpPath.empty()) dumpScreen(options.dumpPath);
  // A session that did not end in time may still inject input, so its shell is left alive.
  // Otherwise the shell is destroyed under its lock and the pointer cleared, which mouse_event and
  // keybd_event test.
  if (ended) {
    std::lock_guard<std::mutex> lock(Host().shellMutex);
    ShellDestroy(Host().shell);
    Host().shell = nullptr;
  }
  HostNote("stopped");
  LogFileClose(&Host().eventLog);
  // 3 tells the caller that a session was still running when the wait ran out.
  return ended ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  const OptionsOutcome outcome = ParseHostOptions(argc, argv, &options, &error);
  if (outcome == OptionsOutcome::Version) {
    std::printf("kestrane-handheld %s\n", KESTRANE_VERSION);
    return 0;
  }
  if (outcome == OptionsOutcome::Help) {
    std::fputs(HostUsage(), stdout);
    return 0;
  }
  if (outcome == OptionsOutcome::Error) return fail(error, 2);

  // Blocked before any thread exists, so every thread inherits the mask and
  // only sigwait in main sees these signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a connection that the viewer has closed then fails with EPIPE instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  return run(options, signals);
}
