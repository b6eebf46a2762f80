#pragma once
// The command line of kestrane-handheld. Parsing checks every value it can
// check without touching the system (numbers, addresses, extensions, dates);
// the device root and the files are checked when the host opens them.
#include <cstdint>
#include <string>

struct HostOptions {
  std::string root;               // empty: the default device root
  uint16_t port = 9710;           // 0: any free port
  std::string portFile;           // where the chosen port is written once listening
  std::string listenAddress = "127.0.0.1";
  bool allowRemote = false;       // needed for a listen address that is not loopback
  std::string imagePath;          // a fixed picture instead of the shell
  std::string imageFit;           // how it meets the screen; the shell checks the mode
  std::string animation;          // a scripted animation for load tests
  std::string ownerName;          // empty: the shell's default
  bool showSeconds = false;
  int64_t fixedTimeMs = -1;       // >= 0: the clock stands at this time
  std::string eventLogPath;       // empty: no event log
  std::string debugLogPath;       // empty: stderr
  std::string dumpPath;           // .png or .ppm; empty: no dumps
};

enum class OptionsOutcome { Run, Help, Version, Error };

// argv as main gets it. On Error, *error is one line saying what is wrong.
OptionsOutcome ParseHostOptions(int argc, const char* const* argv, HostOptions* options,
                                std::string* error);

// The --help text.
const char* HostUsage();

// Numeric loopback addresses: 127.0.0.0/8 and ::1.
bool IsLoopbackAddress(const std::string& address);
// "1700000000000" (ms since the epoch) or ISO 8601 "2024-05-01T09:30[:00[.000]][Z|+02:00]"
// (a time without a zone is UTC). False for anything else.
bool ParseFixedTime(const std::string& text, int64_t* epochMs);
