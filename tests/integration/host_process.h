#pragma once
// Starts and stops a real kestrane-handheld for integration tests.
//
// Each host gets a temporary folder of its own, removed by StopHost:
//   <dir>/root/Windows/tidewell_a.dll  a copy of the built agent (unless turned off)
//   <dir>/debug.log, <dir>/event.log   the host's --debug-log and --event-log
//   <dir>/screen.ppm                   its --dump
//   <dir>/port, <dir>/stdout.txt       its --port-file and standard output
// It listens on a free loopback port (--port 0), and StartHost returns once
// that port has been written. PointClientAtHost sets KESTRANE_HANDHELD, so
// that the remote-API client (CeRapiInitEx, CeRapiInvoke, DeviceLink, the
// host queries) in this process talks to it.
//
// A host is stopped only by its own process id: SIGTERM and a wait, or
// SIGKILL. Typical use:
//
//   HostProcess host;
//   ASSERT_TRUE(StartHost(HostProcessOptions{}, &host, &error)) << error;
//   PointClientAtHost(host);
//   ... DeviceLink link; link.open(); ...
//   EXPECT_EQ(StopHost(&host), 0);
//
// For other programs (kestrane-cli) under test: HostEnvironment(host) is the
// KESTRANE_HANDHELD value, and RunProgram runs a command line with a time limit.
//
// Threads: the test's own thread. Memory: plain values.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct HostProcessOptions {
  std::vector<std::string> arguments;   // more options for the host, e.g. {"--image", path}
  bool installAgent = true;             // copy the built agent into the device root
  uint16_t port = 0;                    // 0: any free port
};

struct HostProcess {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string directory;
  std::string root;
  std::string debugLog;
  std::string eventLog;
  std::string dumpPath;
  std::string stdoutPath;
};

// The built programs and libraries, as compiled into the tests.
std::string HandheldExecutable();
std::string AgentLibraryFile();

// Makes the folder, starts the host and waits (up to 5 s) until it listens.
// False with *error (and nothing left running) when it did not come up;
// *error then includes the host's standard error.
bool StartHost(const HostProcessOptions& options, HostProcess* host, std::string* error);
// SIGTERM, then waits up to timeoutMs (SIGKILL after that). The exit status
// (128 + signal for a killed host, -1 if it was not running). Removes the folder.
int StopHost(HostProcess* host, uint32_t timeoutMs = 5000);
// SIGKILL and reap, leaving the folder for inspection until StopHost/RemoveHostFolder.
void KillHost(HostProcess* host);
void RemoveHostFolder(HostProcess* host);

void PointClientAtHost(const HostProcess& host);
std::string HostEnvironment(const HostProcess& host);

// A loopback port that was free a moment ago (nothing listens on it).
uint16_t UnusedPort();

std::string ReadFileText(const std::string& path);
// Waits until the file holds `needle` (up to timeoutMs); true when it did.
bool WaitForText(const std::string& path, const std::string& needle, uint32_t timeoutMs);
// Number of times `needle` occurs in the file.
size_t CountText(const std::string& path, const std::string& needle);

// Runs argv with extra environment entries ("NAME=value"), standard output
// and error in *output, killed after timeoutMs. The exit status, or -1.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               uint32_t timeoutMs, std::string* output);

// The true screen of the host the client points at, as RGB565 values,
// row-major; false (and *screen emptied) when it could not be fetched.
bool FetchTrueScreen(std::vector<uint16_t>* screen);

// A fixed 240 x 320 test picture as binary PPM (gradients, colour bands,
// a checkerboard), for a screen that does not change (--image).
bool WriteTestPicture(const std::string& path);
