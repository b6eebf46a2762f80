/*
 * Receives the agent's injected pen and key events and passes them on to the simulated shell. Each
 * call takes the shell's lock, logs and counts the event, hands it to the shell if there is one,
 * and then tells the display that input arrived. Pen events also go through AbsoluteToPixel and
 * PenStepFor, which turn raw coordinates and flags into a pixel and a pen action, using the pen
 * state kept here between calls.
 */
#include "handheld/input_injection.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "agent/ce_platform.h"
#include "handheld/display.h"
#include "handheld/host_context.h"
#include "protocol/limits.h"

namespace {

// Guarded by the shell's lock, like the shell itself.
bool penIsDown = false;
int32_t penX = 0;
int32_t penY = 0;
// Atomic, so InputCountsNow can read them without the shell's lock. The two are read one after the
// other and may be an event apart.
std::atomic<uint32_t> penEvents{0};
std::atomic<uint32_t> keyEvents{0};

}  // namespace

InputCounts InputCountsNow() {
  InputCounts counts;
  counts.penEvents = penEvents;
  counts.keyEvents = keyEvents;
  return counts;
}

int32_t AbsoluteToPixel(uint32_t normalized, int32_t extent) {
  // extent must be from 1 to 65536, or the step would be zero or the division undefined. For 240
  // the step is 273: 2730 gives (2730 + 136) / 273 = 10, while 65535 gives 240 and is clamped to
  // 239.
  const uint64_t step = 65536u / static_cast<uint32_t>(extent);
  const uint64_t pixel = (static_cast<uint64_t>(normalized) + step / 2) / step;
  return pixel >= static_cast<uint64_t>(extent) ? extent - 1 : static_cast<int32_t>(pixel);
}

PenStep PenStepFor(uint32_t flags, bool penDown) {
  // Left up is tested first and so wins when both button flags are set. Lifting a pen that is
  // already up does nothing.
  if ((flags & MOUSEEVENTF_LEFTUP) != 0) return penDown ? PenStep::Up : PenStep::None;
  if ((flags & MOUSEEVENTF_LEFTDOWN) != 0) return penDown ? PenStep::Move : PenStep::Down;
  if ((flags & MOUSEEVENTF_MOVE) != 0 && penDown) return PenStep::Move;
  return PenStep::None;
}

extern "C" void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD, DWORD) {
  HostContext& host = Host();
  std::lock_guard<std::mutex> lock(host.shellMutex);
  // Relative moves keep the pen where it is; the agent only sends absolute ones.
  if ((flags & MOUSEEVENTF_ABSOLUTE) != 0) {
    penX = AbsoluteToPixel(dx, SCREEN_WIDTH);
    penY = AbsoluteToPixel(dy, SCREEN_HEIGHT);
  }
  char line[160];
  std::snprintf(line, sizeof(line), "mouse_event flags=0x%X dx=%u dy=%u x=%d y=%d ms=%lld", flags,
                dx, dy, penX, penY, static_cast<long long>(HostUptimeMs()));
  LogFileLine(&host.eventLog, line);

  // Counting and the pen state come before the test for a shell, so both stay right for events
  // that the shell never sees, such as a move with the pen up.
  ++penEvents;
  const PenStep step = PenStepFor(flags, penIsDown);
  if (step == PenStep::Down) penIsDown = true;
  if (step == PenStep::Up) penIsDown = false;
  if (step == PenStep::None || host.shell == nullptr) return;
  const PenAction action = step == PenStep::Down   ? PenAction::Down
                           : step == PenStep::Move ? PenAction::Move
                                                   : PenAction::Up;
  ShellPen(host.shell, action, penX, penY);
  DisplayInputArrived();
}

extern "C" void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, DWORD) {
  HostContext& host = Host();
  // Held from the log line through the shell call, so the log has events in the order in which the
  // shell gets them, and the shell can't be destroyed in between.
  std::lock_guard<std::mutex> lock(host.shellMutex);
  char line[120];
  std::snprintf(line, sizeof(line), "keybd_event vk=0x%02X scan=0x%02X flags=0x%X ms=%lld",
                virtualKey, scanCode, flags, static_cast<long long>(HostUptimeMs()));
  LogFileLine(&host.eventLog, line);
  ++keyEvents;
  if (host.shell == nullptr) return;
  ShellKey(host.shell, virtualKey, (flags & KEYEVENTF_KEYUP) == 0);
  DisplayInputArrived();
}
