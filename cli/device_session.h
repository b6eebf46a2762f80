#pragma once
// The CLI's device session, opened and closed as the viewer does it: start
// the remote API and wait for the handheld (15 s, or --timeout), invoke the
// agent in stream mode, send CMD_INIT; at the end CMD_QUIT (DeviceLink::close)
// and CeRapiUninit. Errors are printed as one line under the subcommand's name.
//
// One thread; one session per process.
#include <cstdint>
#include <string>

#include "cli/cli_args.h"
#include "viewer/core/device_link.h"

constexpr uint32_t DEFAULT_CONNECT_TIMEOUT_MS = 15000;

// The --timeout option every device subcommand takes, for its OptionSpec list.
extern const OptionSpec TIMEOUT_OPTION;
// "  --timeout MS   ..." for the subcommands' help texts.
extern const char* const TIMEOUT_HELP;

struct DeviceSession {
  const char* command = "";  // the subcommand, for the error lines
  DeviceLink link;
  bool rapiStarted = false;
};

// The --timeout value, or the default. False (message printed) when it is bad.
bool ConnectTimeout(const ParsedArgs& args, const char* command, uint32_t* timeoutMs);

// True when the session is up and CMD_INIT has gone out; otherwise the error
// has been printed and everything started has been shut down again.
bool OpenDeviceSession(DeviceSession& session, const char* command, uint32_t timeoutMs);

// CMD_QUIT and CeRapiUninit. Returns `status`, or EXIT_FAILED when the link
// broke during the session (printed here unless `status` already says failure).
int CloseDeviceSession(DeviceSession& session, int status);

// True (message printed) once a read or a write on the link has failed.
bool SessionBroken(const DeviceSession& session);
