#pragma once
// The CLI's device session, opened and closed as the viewer does it: start
// the remote API and wait for the handheld (15 s, or --timeout), invoke the
// agent in stream mode, send CMD_INIT; at the end CMD_QUIT (DeviceLink::close)
// and CeRapiUninit. Every message on the session's stream, each way, must
// go through whole within the same time limit, however slowly it trickles. Errors are printed as one line under the action's
// name.
//
// One thread; one session per process.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "viewer/core/device_link.h"

constexpr uint32_t DEFAULT_CONNECT_TIMEOUT_MS = 15000;

// What every device command shares: where the handheld is and how long to wait.
struct SessionSettings {
  uint32_t timeoutMs = DEFAULT_CONNECT_TIMEOUT_MS;
  // --wait MS: how long a handheld that refuses the connection (not started
  // yet) is waited for; 0 fails at once.
  uint32_t waitMs = 0;
  std::string handheld;  // --handheld HOST:PORT; empty: KESTRANE_HANDHELD or the default
  std::string via;       // --via URL or KESTRANE_VIA: a gateway instead of an own session
  std::string viaHandheld;  // --handheld NAME with --via: one of the gateway's handhelds
  bool verbose = false;  // say what is waited for even when stderr is not a terminal
  std::string recordPath;  // --record OUT.rec: the input the run sends, as a recording
  bool log = false;        // --log: each action, its time and result on stderr
};

// --timeout, --wait, --handheld, --via, --verbose, --record and --log, for the
// OptionSpec lists, and their lines for the help texts, without those of
// `owned` (an action's own option of the same name).
extern const std::vector<OptionSpec> SESSION_OPTIONS;
std::string SessionHelp(const std::vector<OptionSpec>& owned = {});

// Takes the session options present in `args` into *settings. False and a
// message when a value is bad.
bool ApplySessionOptions(const ParsedArgs& args, SessionSettings* settings, std::string* error);

// Makes --handheld the address the remote-API client uses (it reads
// KESTRANE_HANDHELD) and KESTRANE_VIA the default of --via. False and a
// message when KESTRANE_HANDHELD is not an address: a bad argument, as a bad
// --handheld is.
bool UseSessionSettings(SessionSettings* settings, std::string* error);

// "HOST:PORT" of the handheld as the remote-API client will look for it.
std::string HandheldAddress();

struct DeviceSession {
  DeviceLink link;
  bool rapiStarted = false;
};

// True when the session is up and CMD_INIT has gone out; otherwise the error
// has been printed under `command` and everything started is shut down again.
bool OpenDeviceSession(DeviceSession& session, const char* command,
                       const SessionSettings& settings);

// CMD_QUIT and CeRapiUninit; a second call does nothing.
void CloseDeviceSession(DeviceSession& session);
