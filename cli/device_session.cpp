#include "cli/device_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "protocol/command_packet.h"
#include "rapi/rapi_client.h"
#include "rapi/rapi_wire.h"

const std::vector<OptionSpec> SESSION_OPTIONS = {
    {"--timeout", true}, {"--handheld", true}, {"--via", true}, {"--verbose", false},
    {"--record", true},  {"--log", false}};
const char* const SESSION_HELP =
    "  --timeout MS        how long to wait for the handheld, and for each of its\n"
    "                      answers (default 15000)\n"
    "  --handheld HOST:PORT the handheld (default KESTRANE_HANDHELD, or 127.0.0.1:9710)\n"
    "  --verbose           say what is waited for even when stderr is not a terminal\n"
    "  --record OUT.rec    save the input the run sends, with its timing, as a\n"
    "                      recording for play and the viewer\n"
    "  --log               print each action, its time and result on standard error\n";

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds BUSY_RETRY{100};
// A handheld that answers within this is not worth a "waiting" line.
constexpr uint32_t QUIET_WAIT_MS = 300;

// DeviceLink::open reports only success or failure; the CLI keeps the remote
// API's own result too, to say why the agent could not be invoked.
int32_t lastInvokeResult = 0;

int32_t invokeAndKeepResult(const wchar_t* dll, const wchar_t* function, uint32_t inputSize,
                            const uint8_t* input, uint32_t* outputSize, uint8_t** output,
                            IRAPIStream** stream, uint32_t reserved) {
  lastInvokeResult =
      CeRapiInvoke(dll, function, inputSize, input, outputSize, output, stream, reserved);
  return lastInvokeResult;
}

std::string hex32(int32_t value) {
  char text[16];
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

// The handheld runs one session at a time, and the one before ends up to half
// a second after its CMD_QUIT; the next command waits for it, within the same
// time limit as the connection.
bool openAgent(DeviceLink& link, Clock::time_point start, uint32_t timeoutMs) {
  link.invoke = invokeAndKeepResult;
  for (;;) {
    if (!RapiInvokeFailed(link.open())) return true;
    const bool busy = lastInvokeResult == RAPI_E_BUSY && link.stream == nullptr;
    if (!busy || Clock::now() + BUSY_RETRY >= start + std::chrono::milliseconds(timeoutMs)) {
      return false;
    }
    std::this_thread::sleep_for(BUSY_RETRY);
  }
}

// Waits for the remote API's start-up, saying so once on a terminal (or
// with --verbose) when the handheld does not answer at once.
bool waitForHandheld(const RAPIINIT& init, const SessionSettings& settings) {
  const uint32_t quiet = settings.timeoutMs < QUIET_WAIT_MS ? settings.timeoutMs : QUIET_WAIT_MS;
  if (RapiWaitForInit(init, quiet)) return true;
  if (settings.verbose || isatty(STDERR_FILENO) == 1) {
    std::fprintf(stderr, "waiting for the handheld at %s...\n", HandheldAddress().c_str());
  }
  return RapiWaitForInit(init, settings.timeoutMs - quiet);
}

}  // namespace

bool ApplySessionOptions(const ParsedArgs& args, SessionSettings* settings, std::string* error) {
  if (args.values.count("--timeout") != 0) {
    int64_t value = 0;
    if (!OptionNumber(args, "--timeout", 1, 86400000, DEFAULT_CONNECT_TIMEOUT_MS, &value, error)) {
      return false;
    }
    settings->timeoutMs = static_cast<uint32_t>(value);
  }
  const auto handheld = args.values.find("--handheld");
  if (handheld != args.values.end()) {
    std::string host;
    uint16_t port = 0;
    if (!ParseHandheldAddress(handheld->second, &host, &port)) {
      *error = "--handheld must be PORT or HOST:PORT with a port from 1 to 65535 (got '" +
               handheld->second + "')";
      return false;
    }
    settings->handheld = handheld->second;
  }
  const auto via = args.values.find("--via");
  if (via != args.values.end()) settings->via = via->second;
  if (args.flags.count("--verbose") != 0) settings->verbose = true;
  const auto record = args.values.find("--record");
  if (record != args.values.end()) settings->recordPath = record->second;
  if (args.flags.count("--log") != 0) settings->log = true;
  return true;
}

void UseSessionSettings(SessionSettings* settings) {
  if (!settings->handheld.empty()) setenv("KESTRANE_HANDHELD", settings->handheld.c_str(), 1);
  const char* via = std::getenv("KESTRANE_VIA");
  if (settings->via.empty() && via != nullptr) settings->via = via;
}

std::string HandheldAddress() {
  const char* setting = std::getenv("KESTRANE_HANDHELD");
  if (setting == nullptr || *setting == '\0') {
    return "127.0.0.1:" + std::to_string(RAPI_DEFAULT_PORT);
  }
  const std::string text = setting;
  return text.find(':') == std::string::npos ? "127.0.0.1:" + text : text;
}

bool OpenDeviceSession(DeviceSession& session, const char* command,
                       const SessionSettings& settings) {
  const Clock::time_point start = Clock::now();
  RapiSetStreamTimeout(settings.timeoutMs);
  RAPIINIT init = {};
  init.cbSize = sizeof(RAPIINIT);
  const int32_t started = CeRapiInitEx(&init);
  session.rapiStarted = true;  // CeRapiUninit is due whatever CeRapiInitEx returned
  std::string failure;
  if (started != 0) {
    failure = "cannot start the remote API (" + hex32(started) + ")";
  } else if (!waitForHandheld(init, settings)) {
    failure = "cannot reach the handheld at " + HandheldAddress() + " within " +
              std::to_string(settings.timeoutMs) + " ms";
  } else if (init.hrRapiInit < 0) {
    failure = "the handheld refused the connection (" + hex32(init.hrRapiInit) + ")";
  } else if (openAgent(session.link, start, settings.timeoutMs)) {
    session.link.sendCode(CMD_INIT);
    if (!session.link.broken) return true;
    failure = "the link to the handheld broke at once";
  } else {
    failure = invokeFailure(lastInvokeResult);
  }
  PrintCommandError(command, failure);
  CloseDeviceSession(session);
  return false;
}

void CloseDeviceSession(DeviceSession& session) {
  session.link.close();
  if (session.rapiStarted) CeRapiUninit();
  session.rapiStarted = false;
}
