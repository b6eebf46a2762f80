#include "cli/device_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "protocol/command_packet.h"
#include "rapi/rapi_client.h"

const OptionSpec TIMEOUT_OPTION = {"--timeout", true};
const char* const TIMEOUT_HELP =
    "  --timeout MS   how long to wait for the handheld (default 15000)\n";

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds BUSY_RETRY{100};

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

// Where the remote API looks for the handheld, for the error line only; the
// remote-API layer does the actual parsing of KESTRANE_HANDHELD.
std::string handheldAddress() {
  const char* setting = std::getenv("KESTRANE_HANDHELD");
  if (setting == nullptr || *setting == '\0') {
    return "127.0.0.1:" + std::to_string(RAPI_DEFAULT_PORT);
  }
  const std::string text = setting;
  return text.find(':') == std::string::npos ? "127.0.0.1:" + text : text;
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
// a second after its CMD_QUIT; a script's next command waits for it, within
// the same time limit as the connection.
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

}  // namespace

bool ConnectTimeout(const ParsedArgs& args, const char* command, uint32_t* timeoutMs) {
  int64_t value = 0;
  std::string error;
  if (!OptionNumber(args, TIMEOUT_OPTION.name, 0, 86400000, DEFAULT_CONNECT_TIMEOUT_MS, &value,
                    &error)) {
    PrintCommandError(command, error);
    return false;
  }
  *timeoutMs = static_cast<uint32_t>(value);
  return true;
}

bool OpenDeviceSession(DeviceSession& session, const char* command, uint32_t timeoutMs) {
  session.command = command;
  const Clock::time_point start = Clock::now();
  RAPIINIT init = {};
  init.cbSize = sizeof(RAPIINIT);
  const int32_t started = CeRapiInitEx(&init);
  session.rapiStarted = true;  // CeRapiUninit is due whatever CeRapiInitEx returned
  std::string failure;
  if (started != 0) {
    failure = "cannot start the remote API (" + hex32(started) + ")";
  } else if (!RapiWaitForInit(init, timeoutMs)) {
    failure = "cannot reach the handheld at " + handheldAddress() + " within " +
              std::to_string(timeoutMs) + " ms";
  } else if (init.hrRapiInit < 0) {
    failure = "the handheld refused the connection (" + hex32(init.hrRapiInit) + ")";
  } else if (openAgent(session.link, start, timeoutMs)) {
    session.link.sendCode(CMD_INIT);
    if (!session.link.broken) return true;
    failure = "the link to the handheld broke at once";
  } else {
    failure = invokeFailure(lastInvokeResult);
  }
  PrintCommandError(command, failure);
  session.link.close();
  CeRapiUninit();
  session.rapiStarted = false;
  return false;
}

bool SessionBroken(const DeviceSession& session) {
  if (!session.link.broken) return false;
  PrintCommandError(session.command, "the link to the handheld broke");
  return true;
}

int CloseDeviceSession(DeviceSession& session, int status) {
  const bool wasBroken = session.link.broken;
  // A command that failed has said why; one that thought it succeeded has not.
  if (wasBroken && status == 0) PrintCommandError(session.command, "the link to the handheld broke");
  session.link.close();
  if (session.rapiStarted) CeRapiUninit();
  session.rapiStarted = false;
  return wasBroken ? EXIT_FAILED : status;
}
