#pragma once
// Helpers of the fault-injection and soak tests: a loopback proxy that cuts
// a connection after a given number of bytes, the host's counters and
// process figures, and the mirror check against the host's true screen.
//
// Threads: the proxy forwards on a thread of its own; everything else runs
// on the test's thread. The proxy only ever connects to 127.0.0.1.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "viewer/core/frame_requests.h"

// Accepts connections on a free loopback port and forwards each, in both
// directions, to 127.0.0.1:targetPort. Each connection is cut (both sides
// closed) once `cutAfter` bytes have passed through it, counting both
// directions together in the order they arrive; the bytes beyond are never
// delivered. A client's short ping before its invocation (CeRapiInitEx)
// passes whole unless the cut comes inside it.
struct CutProxy {
  uint16_t port = 0;
  uint16_t targetPort = 0;
  uint64_t cutAfter = UINT64_MAX;
  std::atomic<uint64_t> forwarded{0};  // bytes of the longest connection so far
  std::atomic<bool> cut{false};
  std::atomic<bool> stop{false};
  int listener = -1;
  std::thread thread;
};

bool StartCutProxy(CutProxy* proxy, uint16_t targetPort, uint64_t cutAfter);
void StopCutProxy(CutProxy* proxy);

// Points this process's remote-API client at a port on 127.0.0.1.
void PointClientAtPort(uint16_t port);

// A value of the host's status text, or -1.
int64_t HostStatusValue(const std::string& key);
// Waits until the value equals `wanted`; the milliseconds it took, or -1.
int64_t WaitForHostStatus(const std::string& key, int64_t wanted, uint32_t timeoutMs);

struct ProcessFigures {
  int64_t rssKb = -1;
  int64_t threads = -1;
  int64_t fds = -1;
};
// From /proc/PID: VmRSS, Threads and the entries of fd/.
ProcessFigures FiguresOf(pid_t pid);
// The same over 100 ms, threads and descriptors at their lowest: a
// connection of our own status queries or a thread on its way out does not
// count, a leaked one shows in every look.
ProcessFigures SettledFiguresOf(pid_t pid);
std::string Describe(const ProcessFigures& figures);

// The first pixel where the High screen copy differs from `truth`, or -1.
int64_t FirstMirrorDifference(const FrameMirror& mirror, const std::vector<uint16_t>& truth);

// The screen copy after one High frame request, checked against the host's
// truth when the truth stood still around it (the same before and after);
// up to `tries` requests. 1: equal; 0: no still moment found; -1: differs.
int32_t CheckMirrorAgainstTruth(FrameMirror* mirror, DeviceLink* link, int32_t tries,
                                std::string* why);

// A mostly black 240 x 320 PPM with a few small coloured blocks: replies of
// a few hundred bytes, so that a session has few byte offsets to cut at.
bool WriteSparsePicture(const std::string& path);
