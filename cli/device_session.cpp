/*
 * Turns the session options into settings and brings a remote-API session with the agent up and
 * down. ApplySessionOptions collects the values and UseSessionSettings then merges them with the
 * environment; HandheldAddress, and so the error texts, read that environment. OpenDeviceSession
 * probes the address, starts the remote API, waits for it, invokes the agent and sends CMD_INIT,
 * stopping at the first step that fails. The probe has its own limit (--wait), while the invoke
 * retries count from a clock started after the probe. The result of the last invoke is kept per
 * thread, so opening a session and explaining its failure must happen on the same thread.
 */
#include "cli/device_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "cli/gateway/gateway_channel.h"
#include "cli/gateway/handheld_list.h"
#include "protocol/command_packet.h"
#include "rapi/host_query.h"
#include "rapi/rapi_client.h"
#include "rapi/rapi_wire.h"

// The second value says whether the option takes an argument: ApplySessionOptions looks for
// --verbose and --log in args.flags and for the others in args.values.
const std::vector<OptionSpec> SESSION_OPTIONS = {{"--timeout", true}, {"--wait", true},
                                                  {"--handheld", true}, {"--via", true},
                                                  {"--verbose", false}, {"--record", true},
                                                  {"--log", false}};

std::string SessionHelp(const std::vector<OptionSpec>& owned) {
  static const std::pair<const char*, const char*> LINES[] = {
      {"--timeout",
       "  --timeout MS        how long to wait for the handheld, and for each of its\n"
       "                      answers (default 15000)\n"},
      {"--wait",
       "  --wait MS           wait this long for a handheld that is still starting\n"
       "                      (default 0: no handheld there fails at once)\n"},
      {"--handheld",
       "  --handheld HOST:PORT the handheld (default KESTRANE_HANDHELD, or 127.0.0.1:9710);\n"
       "                      with --via, the NAME of one of the gateway's handhelds\n"},
      {"--verbose",
       "  --verbose           say what is waited for even when stderr is not a terminal\n"},
      {"--record",
       "  --record OUT.rec    save the input the run sends, with its timing, as a\n"
       "                      recording for play and the viewer\n"},
      {"--log", "  --log               print each action, its time and result on standard error\n"},
  };
  std::string help;
  for (const auto& line : LINES) {
    bool taken = false;
    for (const OptionSpec& option : owned) {
      // Names are compared as text, not as pointers. An action with its own --timeout, for
      // example, loses both lines of the session's --timeout text and keeps the rest.
      taken = taken || std::strcmp(option.name, line.first) == 0;
    }
    if (!taken) help += line.second;
  }
  return help;
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds BUSY_RETRY{100};
// Between tries at a handheld that refuses the connection while --wait lasts.
constexpr int64_t PROBE_PAUSE_MS = 100;
// A handheld that answers within this is not worth a "waiting" line.
constexpr uint32_t QUIET_WAIT_MS = 300;

// DeviceLink::open reports only success or failure; the CLI keeps the remote
// API's own result too, to say why the agent could not be invoked.
// Per thread: a gateway opens its handhelds' sessions on threads of their own.
thread_local int32_t lastInvokeResult = 0;

// openAgent installs this as the link's invoke function, so that the result is still at hand after
// link.open() for the busy check and for invokeFailure.
int32_t invokeAndKeepResult(const wchar_t* dll, const wchar_t* function, uint32_t inputSize,
                            const uint8_t* input, uint32_t* outputSize, uint8_t** output,
                            IRAPIStream** stream, uint32_t reserved) {
  lastInvokeResult =
      CeRapiInvoke(dll, function, inputSize, input, outputSize, output, stream, reserved);
  return lastInvokeResult;
}

std::string hex32(int32_t value) {
  char text[16];
  // The cast keeps a negative result at eight digits: -1 gives 0xFFFFFFFF, ten characters, which
  // fits the buffer with its terminator.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
  return text;
}

std::string invokeFailure(int32_t result) {
  const std::string agent = "cannot invoke the agent \\Windows\\tidewell_a.dll on the handheld";
  switch (result) {
    case RAPI_E_BUSY:
      return agent + ": another session is running";
    case RAPI_ERROR_FILE_NOT_FOUND:
      return agent + ": the library is missing";
    case RAPI_ERROR_CALL_NOT_IMPLEMENTED:
      return agent + ": it has no export Tidewell";
    case RAPI_ERROR_EXCEPTION_IN_SERVICE:
      return agent + ": the export failed";
    default:
      return agent + " (" + hex32(result) + ")";
  }
}

// Whether a wait is worth a line: on a terminal, or with --verbose.
bool sayWaits(const SessionSettings& settings) {
  return settings.verbose || isatty(STDERR_FILENO) == 1;
}

// Measured on the steady clock, so a change of the system time neither shortens nor stretches a
// wait.
int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The handheld runs one session at a time, and the one before ends up to half
// a second after its CMD_QUIT; the next command waits for it, within the same
// time limit as the connection.
bool openAgent(DeviceLink& link, Clock::time_point start, const SessionSettings& settings) {
  link.invoke = invokeAndKeepResult;
  bool told = false;
  for (;;) {
    if (!RapiInvokeFailed(link.open())) return true;
    // Only a busy result without a stream is worth another try; any other failure is returned at
    // once, with lastInvokeResult left for the message.
    const bool busy = lastInvokeResult == RAPI_E_BUSY && link.stream == nullptr;
    // The pause to come is counted in, so no sleep runs past the limit: with 15000 ms, a busy
    // answer at 14900 ms or later ends the tries.
    if (!busy || msSince(start) + BUSY_RETRY.count() >= settings.timeoutMs) return false;
    if (!told && sayWaits(settings)) {
      std::fprintf(stderr, "the handheld at %s is busy with another session; waiting...\n",
                   HandheldAddress().c_str());
      told = true;
    }
    std::this_thread::sleep_for(BUSY_RETRY);
  }
}

// Nothing listening at the address fails at once, or, with --wait, once it
// has refused for that long. "" when something answers there, or may yet
// (no answer: the time limit decides).
std::string missingHandheld(const SessionSettings& settings) {
  // This clock measures --wait only; OpenDeviceSession starts another one for the connection's own
  // time limit.
  const Clock::time_point start = Clock::now();
  const std::string address = HandheldAddress();
  bool told = false;
  for (;;) {
    const int32_t reached = RapiPingHost(settings.timeoutMs);
    if (reached == RAPI_E_UNKNOWN_HOST) return "no handheld at " + address + " (no such host)";
    // Only a refused connection is waited out. Other results, a timeout among them, count as "may
    // yet answer" and leave the verdict to the steps that follow.
    if (reached != RAPI_E_CONNECTION) return "";
    if (settings.waitMs == 0) return "no handheld at " + address;
    const int64_t waited = msSince(start);
    if (waited >= settings.waitMs) {
      return "no handheld at " + address + " (refused for " + std::to_string(settings.waitMs) +
             " ms)";
    }
    if (!told && sayWaits(settings)) {
      std::fprintf(stderr, "waiting for the handheld at %s to start...\n", address.c_str());
      told = true;
    }
    // Above zero here, since waited is below waitMs. The last pause is cut to what is left, so the
    // address is tried once more as the time runs out: with --wait 250 the pauses are about 100,
    // 100 and 50 ms.
    const int64_t left = settings.waitMs - waited;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(left < PROBE_PAUSE_MS ? left : PROBE_PAUSE_MS));
  }
}

// Waits for the remote API's start-up, saying so once on a terminal (or
// with --verbose) when the handheld does not answer at once.
bool waitForHandheld(const RAPIINIT& init, const SessionSettings& settings) {
  // The two waits add up to timeoutMs: 15000 is split into 300 and 14700, while a limit of 200 is
  // used up by the first wait and leaves 0 for the second. The minimum also keeps the unsigned
  // subtraction below from wrapping.
  const uint32_t quiet = settings.timeoutMs < QUIET_WAIT_MS ? settings.timeoutMs : QUIET_WAIT_MS;
  if (RapiWaitForInit(init, quiet)) return true;
  if (sayWaits(settings)) {
    std::fprintf(stderr, "waiting for the handheld at %s...\n", HandheldAddress().c_str());
  }
  return RapiWaitForInit(init, settings.timeoutMs - quiet);
}

}  // namespace

bool ApplySessionOptions(const ParsedArgs& args, SessionSettings* settings, std::string* error) {
  // Presence is tested first, so the fallback passed to OptionNumber is not used here. An absent
  // option leaves the setting as it was, which lets several calls fill the same settings without
  // undoing each other.
  if (args.values.count("--timeout") != 0) {
    int64_t value = 0;
    if (!OptionNumber(args, "--timeout", 1, 86400000, DEFAULT_CONNECT_TIMEOUT_MS, &value, error)) {
      return false;
    }
    settings->timeoutMs = static_cast<uint32_t>(value);
  }
  if (args.values.count("--wait") != 0) {
    int64_t value = 0;
    if (!OptionNumber(args, "--wait", 0, 86400000, 0, &value, error)) return false;
    settings->waitMs = static_cast<uint32_t>(value);
  }
  const auto handheld = args.values.find("--handheld");
  if (handheld != args.values.end()) {
    std::string host;
    uint16_t port = 0;
    // A name is no address (it begins with a letter and has no ':'): the
    // handheld of a gateway's lab, for --via.
    if (IsHandheldName(handheld->second)) {
      // A name and an address go to separate fields, so giving one does not clear the other.
      // Whether a gateway was given for the name is checked later, in UseSessionSettings, because
      // --via may still come from the environment.
      settings->viaHandheld = handheld->second;
    } else if (!ParseHandheldAddress(handheld->second, &host, &port)) {
      *error = "--handheld must be PORT or HOST:PORT with a port from 1 to 65535, or with --via "
               "a handheld's NAME (got '" + handheld->second + "')";
      return false;
    } else {
      settings->handheld = handheld->second;
    }
  }
  const auto via = args.values.find("--via");
  if (via != args.values.end()) {
    if (!IsGatewayUrl(via->second)) {
      *error = "--via wants http://ADDR:PORT, not '" + via->second + "'";
      return false;
    }
    settings->via = via->second;
  }
  if (args.flags.count("--verbose") != 0) settings->verbose = true;
  const auto record = args.values.find("--record");
  if (record != args.values.end()) {
    // An empty path would silently record nothing.
    if (record->second.empty()) {
      *error = "--record wants the path of the recording to write";
      return false;
    }
    settings->recordPath = record->second;
  }
  if (args.flags.count("--log") != 0) settings->log = true;
  return true;
}

bool UseSessionSettings(SessionSettings* settings, std::string* error) {
  // The last argument overwrites an existing value, so --handheld wins over the environment, and
  // the check further down reads this value back. setenv must not run while other threads read the
  // environment, so this belongs before any are started.
  if (!settings->handheld.empty()) setenv("KESTRANE_HANDHELD", settings->handheld.c_str(), 1);
  const char* via = std::getenv("KESTRANE_VIA");
  // The option wins over the variable. This has to come before the next check, which accepts a
  // handheld's name as soon as either of them gives a gateway.
  if (settings->via.empty() && via != nullptr) settings->via = via;
  if (!settings->viaHandheld.empty() && settings->via.empty()) {
    *error = "--handheld " + settings->viaHandheld +
             " names a handheld of a gateway: give the gateway with --via URL";
    return false;
  }
  const char* handheld = std::getenv("KESTRANE_HANDHELD");
  std::string host;
  uint16_t port = 0;
  // Unset and empty both mean the default address, so neither is an error.
  if (handheld != nullptr && *handheld != '\0' && !ParseHandheldAddress(handheld, &host, &port)) {
    *error = "KESTRANE_HANDHELD must be PORT or HOST:PORT with a port from 1 to 65535 (got '" +
             std::string(handheld) + "')";
    return false;
  }
  return true;
}

std::string HandheldAddress() {
  // An address set for this thread goes before the environment, which is shared by the whole
  // process.
  std::string text = RapiHandheldOnThisThread();
  if (text.empty()) {
    const char* setting = std::getenv("KESTRANE_HANDHELD");
    if (setting == nullptr || *setting == '\0') {
      return "127.0.0.1:" + std::to_string(RAPI_DEFAULT_PORT);
    }
    text = setting;
  }
  return text.find(':') == std::string::npos ? "127.0.0.1:" + text : text;
}

bool OpenDeviceSession(DeviceSession& session, const char* command,
                       const SessionSettings& settings) {
  // Runs before anything is started, so a failure here can return without CloseDeviceSession.
  std::string failure = missingHandheld(settings);
  if (!failure.empty()) {
    PrintCommandError(command, failure);
    return false;
  }
  // Taken after the probe, so time spent on --wait is not charged to the connection.
  const Clock::time_point start = Clock::now();
  RapiSetStreamTimeout(settings.timeoutMs);
  session.link.timeLimitMs = settings.timeoutMs;
  RAPIINIT init = {};
  // The remote API expects the structure's size to be filled in before the call.
  init.cbSize = sizeof(RAPIINIT);
  const int32_t started = CeRapiInitEx(&init);
  session.rapiStarted = true;  // CeRapiUninit is due whatever CeRapiInitEx returned
  if (started != 0) {
    failure = "cannot start the remote API (" + hex32(started) + ")";
  } else if (!waitForHandheld(init, settings)) {
    failure = "cannot reach the handheld at " + HandheldAddress() + " within " +
              std::to_string(settings.timeoutMs) + " ms";
  } else if (init.hrRapiInit < 0) {
    // CeRapiInitEx only begins the start-up. Its outcome arrives in hrRapiInit, which means
    // something only once the wait above has succeeded; a negative value is a failure.
    failure = "the handheld refused the connection (" + hex32(init.hrRapiInit) + ")";
  } else if (openAgent(session.link, start, settings)) {
    // The outcome of the send is read from link.broken, so a link that fails on this first message
    // is reported here and not at the first action.
    session.link.sendCode(CMD_INIT);
    if (!session.link.broken) return true;
    failure = "the link to the handheld broke at once";
  } else {
    failure = invokeFailure(lastInvokeResult);
  }
  PrintCommandError(command, failure);
  // The error is printed first, then whatever was started is undone; the link may never have been
  // opened at this point.
  CloseDeviceSession(session);
  return false;
}

void CloseDeviceSession(DeviceSession& session) {
  // The link goes first, since its CMD_QUIT still needs the remote API running. Clearing
  // rapiStarted afterwards keeps CeRapiUninit to one call for each start, however often this
  // function is called.
  session.link.close();
  if (session.rapiStarted) CeRapiUninit();
  session.rapiStarted = false;
}
