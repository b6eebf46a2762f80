#pragma once
// A recording stand-in for the handheld platform, for unit tests and the
// frame benchmark: defines every call of agent/ce_platform.h, keeps a
// frame buffer laid out as the handheld's panel, logs what the agent injects
// and prints, counts allocations, and fails calls on cue.
//
// Thread-safe: the agent's worker calls in from its own thread. Tests read
// the logs through the accessors below, which copy under the lock.
#include <cstdint>
#include <string>
#include <vector>

#include "agent/ce_platform.h"

struct InjectedEvent {
  enum Kind : uint8_t { Mouse, Key } kind = Mouse;
  DWORD flags = 0;
  DWORD dx = 0;          // mouse
  DWORD dy = 0;          // mouse
  DWORD data = 0;        // mouse wheel data
  BYTE virtualKey = 0;   // key
  BYTE scanCode = 0;     // key
  DWORD extraInfo = 0;
};

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
};

enum class AllocationKind : uint8_t { Any, Virtual, Local };

// Fails matching allocations: the kind, a byte count (0: any size), after
// `skip` matching calls have succeeded, for `times` calls (-1: from then on).
struct AllocationFailure {
  AllocationKind kind = AllocationKind::Any;
  uint32_t bytes = 0;
  int32_t skip = 0;
  int32_t times = -1;
};

// Back to a freshly started platform: joins every thread the agent started,
// frees what the agent left allocated, clears logs, counters and cues.
void FakePlatformReset();

// The panel: by default the handheld's, 153 600 bytes with pixel (x, y) at
// FakeFrameBuffer() + 640 x - 2 y, starting 638 bytes below pixel (0, 0).
uint8_t* FakeFrameBuffer();
// What GXGetDisplayProperties reports from now on. When its steps fit the
// fake's panel memory (a pitch of up to 1 KiB), the pixels are laid out with
// them too, so a capture that heeds the report reads the screen and one that
// does not reads something else. Call it before loading a screen.
void FakeSetPanelLayout(const GXDisplayProperties& reported);
void FakeSetPixel(int32_t x, int32_t y, uint16_t value);
uint16_t FakePixel(int32_t x, int32_t y);
// A 240 x 320 row-major RGB565 image (pixel (x, y) at index 240 y + x).
void FakeLoadScreen(const uint16_t* pixels);
void FakeFillScreen(uint16_t value);

// Cues.
void FakeFailBeginDraw(bool fail);            // GXBeginDraw returns null
void FakeFailCreateThread(bool fail);
void FakeFailAllocations(const AllocationFailure& failure);
void FakeSetSleepScale(uint32_t percent);     // Sleep(ms) sleeps ms * percent / 100
void FakeFailWaits(bool fail);                // WaitForSingleObject returns WAIT_FAILED at once

// Records.
std::vector<InjectedEvent> FakeInjectedEvents();
std::vector<std::wstring> FakeDebugOutput();
std::vector<MessageBoxRecord> FakeMessageBoxes();
std::vector<DWORD> FakeSleeps();
// The time-out of every WaitForSingleObject call, and whether the thread
// waited on had ended when the call returned.
struct WaitRecord {
  DWORD milliseconds = 0;
  bool threadEnded = false;
};
std::vector<WaitRecord> FakeWaits();
std::vector<int> FakeThreadPriorities();
int32_t FakePropertyQueries();               // GXGetDisplayProperties calls
int32_t FakeBeginDrawCalls();
int32_t FakeEndDrawCalls();
int32_t FakeOpenDisplayCalls();
int32_t FakeCloseDisplayCalls();
int32_t FakeThreadsCreated();
int32_t FakeOpenThreadHandles();
int32_t FakeAllocationCalls(AllocationKind kind);
int32_t FakeLiveAllocations(AllocationKind kind);
int32_t FakeBadReleases();                    // releases of memory the fake never handed out
std::vector<uint32_t> FakeAllocationSizes(AllocationKind kind);  // every request, in order

// Waits until every thread the agent started has returned.
void FakeJoinThreads();
