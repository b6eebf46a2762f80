/*
 * Stands in for the handheld's display, thread, memory, timing, input and message calls, so that
 * the agent can run inside a test process. Calls from the agent are recorded in one shared
 * Platform, and the faults that a test has set there decide which of them fail. Tests set it up
 * and read it back through the Fake functions, which hand out copies or counts taken under its
 * mutex. Workers are real threads that take the same mutex, so nothing may wait for a thread while
 * holding it. Pixel access takes no lock: a layout must be set before the screen is loaded and
 * left alone while a session reads it.
 */
#include "tests/unit/agent/fake_platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "protocol/limits.h"

namespace {

// Room for any layout a test reports: a pitch of up to 1 KiB either way.
constexpr uint32_t PANEL_BYTES = 1024 * SCREEN_HEIGHT + 2;
// The handheld's own panel: each screen column one 640-byte line, the rows at
// descending addresses, so pixel (0, 0) is the highest address of the first line.
constexpr GXDisplayProperties HANDHELD_PANEL = {SCREEN_WIDTH, SCREEN_HEIGHT, 640, -2, 16,
                                                kfDirect | kfDirect565};

// The HANDLE given to the agent is the address of this object. It stays in the list after
// CloseHandle and after the thread has ended, so an old handle can still be compared and the
// thread still joined, until FakePlatformReset drops it.
struct FakeThread {
  std::thread thread;
  bool handleOpen = true;
  bool ended = false;
};

// Remembers which call made the block, so that freeing it through the other kind's call can be
// told apart.
struct Allocation {
  AllocationKind kind;
  uint32_t bytes;
};

struct Platform {
  std::mutex mutex;
  alignas(8) uint8_t panel[PANEL_BYTES] = {};
  GXDisplayProperties reported = HANDHELD_PANEL;
  int32_t rightStep = HANDHELD_PANEL.cbxPitch;  // how the pixels are laid out in `panel`
  int32_t downStep = HANDHELD_PANEL.cbyPitch;
  // Row 319 lies 2 * 319 = 638 bytes below row 0, so this offset puts the lowest pixel of the
  // first line at the start of the panel.
  uint32_t topLeftOffset = 638;
  bool failBeginDraw = false;
  bool failCreateThread = false;
  bool failWaits = false;
  std::condition_variable threadEnded;
  std::vector<WaitRecord> waits;
  // Zero in the last field, times, means that no allocation is made to fail.
  AllocationFailure failure{AllocationKind::Any, 0, 0, 0};
  // Requests that matched the failure rule since it was set, skipped ones included.
  int32_t failureMatches = 0;
  uint32_t sleepPercent = 100;
  std::vector<InjectedEvent> events;
  std::vector<std::wstring> debugOutput;
  std::vector<MessageBoxRecord> messageBoxes;
  std::vector<DWORD> sleeps;
  std::vector<int> priorities;
  int32_t propertyQueries = 0;
  int32_t beginDraws = 0;
  int32_t endDraws = 0;
  int32_t openDisplays = 0;
  int32_t closeDisplays = 0;
  int32_t badReleases = 0;
  std::vector<std::unique_ptr<FakeThread>> threads;
  // Blocks handed out and not yet released.
  std::map<void*, Allocation> live;
  // Every request that reached allocate, in order, failed ones included.
  std::vector<std::pair<AllocationKind, uint32_t>> requests;
};

Platform& platform() {
  static Platform* instance = new Platform;  // outlives threads still returning at exit
  return *instance;
}

uint8_t* topLeft() { return platform().panel + platform().topLeftOffset; }

// With the handheld's steps, pixel (1, 0) is 640 bytes after (0, 0), and pixel (0, 1) is 2 bytes
// before it.
uint8_t* pixelAt(uint8_t* topLeftPixel, int32_t x, int32_t y) {
  return topLeftPixel + platform().rightStep * x + platform().downStep * y;
}

uint8_t* pixelAddress(int32_t x, int32_t y) { return pixelAt(topLeft(), x, y); }

// Where pixel (0, 0) goes so that every pixel of the screen lies in `panel`
// with these steps; false when they do not fit.
bool placeTopLeft(int32_t right, int32_t down, uint32_t* offset) {
  // Worked out in 64 bits, since a reported step may be as extreme as INT32_MIN, and 319 times
  // that does not fit in 32.
  const int64_t spanX = static_cast<int64_t>(right) * (SCREEN_WIDTH - 1);
  const int64_t spanY = static_cast<int64_t>(down) * (SCREEN_HEIGHT - 1);
  // The lowest and highest pixel addresses relative to pixel (0, 0). For the handheld, spanX is
  // 640 * 239 = 152960 and spanY is -2 * 319 = -638, so low is -638 and high is 152960; the offset
  // becomes 638.
  const int64_t low = (spanX < 0 ? spanX : 0) + (spanY < 0 ? spanY : 0);
  const int64_t high = (spanX > 0 ? spanX : 0) + (spanY > 0 ? spanY : 0);
  // The 2 covers the bytes of the highest pixel itself. On failure the caller's offset is left
  // untouched.
  if (high - low + 2 > static_cast<int64_t>(PANEL_BYTES)) return false;
  *offset = static_cast<uint32_t>(-low);
  return true;
}

// Any is a wildcard only as the first argument, the kind asked for; the second is the kind of an
// actual block or request.
bool matches(AllocationKind wanted, AllocationKind kind) {
  return wanted == AllocationKind::Any || wanted == kind;
}

// Called with the lock held.
bool shouldFail(Platform& p, AllocationKind kind, uint32_t bytes) {
  const AllocationFailure& f = p.failure;
  // A size of 0 in the rule matches any size. Requests that do not match leave the counter as it
  // is.
  if (f.times == 0 || !matches(f.kind, kind) || (f.bytes != 0 && f.bytes != bytes)) return false;
  const int32_t index = p.failureMatches++;
  if (index < f.skip) return false;
  // With skip 1 and times 2, match 0 succeeds, matches 1 and 2 fail, and match 3 succeeds again. A
  // negative times fails everything after the skipped ones.
  return f.times < 0 || index < f.skip + f.times;
}

void* allocate(AllocationKind kind, uint32_t bytes) {
  Platform& p = platform();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Recorded before the failure is decided, so a refused request still shows in the call count and
  // the sizes.
  p.requests.emplace_back(kind, bytes);
  if (shouldFail(p, kind, bytes)) return nullptr;
  // Committed pages arrive zeroed; fixed local memory does not, so it gets
  // a pattern that shows any reliance on zeros.
  void* block = kind == AllocationKind::Virtual ? std::calloc(1, bytes ? bytes : 1)
                                                : std::malloc(bytes ? bytes : 1);
  // A request for 0 bytes was raised to 1, because the C library may answer a size of 0 with null,
  // which would look like a failure.
  if (block == nullptr) return nullptr;
  if (kind == AllocationKind::Local) std::memset(block, 0xA5, bytes);
  p.live[block] = Allocation{kind, bytes};
  return block;
}

bool release(AllocationKind kind, void* block) {
  Platform& p = platform();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto found = p.live.find(block);
  // A second release finds no entry, and null is not stored as a key, so both count as bad
  // releases, as does a block of the other kind. The block is then left as it was.
  if (found == p.live.end() || found->second.kind != kind) {
    ++p.badReleases;
    return false;
  }
  std::free(block);
  p.live.erase(found);
  return true;
}

// Takes a reference so that the copying itself happens under the lock; a parameter by value would
// be copied before it.
template <typename T>
std::vector<T> copyOf(const std::vector<T>& items) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  return items;
}

}  // namespace

void FakeJoinThreads() {
  // Join outside the lock: the threads call back into the fake as they end.
  for (size_t i = 0;; ++i) {
    std::thread* pending = nullptr;
    {
      std::lock_guard<std::mutex> lock(platform().mutex);
      // The size is read afresh at each step, so a thread created while an earlier one is being
      // joined is joined too.
      if (i >= platform().threads.size()) break;
      // The pointer outlives the lock: each FakeThread has its own heap block, and growth of the
      // list moves only the owning pointers.
      pending = &platform().threads[i]->thread;
    }
    // Already joined threads are passed over, so the function can be called repeatedly.
    if (pending->joinable()) pending->join();
  }
}

// Joins first, without the lock: destroying a std::thread that is still joinable ends the process.
// It therefore blocks until each worker has returned, so a test must let its sessions end before
// the reset.
void FakePlatformReset() {
  FakeJoinThreads();
  Platform& p = platform();
  std::lock_guard<std::mutex> lock(p.mutex);
  std::memset(p.panel, 0, sizeof p.panel);
  p.reported = HANDHELD_PANEL;
  p.rightStep = HANDHELD_PANEL.cbxPitch;
  p.downStep = HANDHELD_PANEL.cbyPitch;
  // The result needs no check: the handheld's layout spans 152960 + 638 + 2 = 153600 bytes, well
  // within the panel.
  placeTopLeft(p.rightStep, p.downStep, &p.topLeftOffset);
  p.failBeginDraw = false;
  p.failCreateThread = false;
  p.failWaits = false;
  p.waits.clear();
  p.failure = AllocationFailure{AllocationKind::Any, 0, 0, 0};
  p.failureMatches = 0;
  p.sleepPercent = 100;
  p.events.clear();
  p.debugOutput.clear();
  p.messageBoxes.clear();
  p.sleeps.clear();
  p.priorities.clear();
  p.propertyQueries = p.beginDraws = p.endDraws = p.openDisplays = p.closeDisplays = p.badReleases = 0;
  p.threads.clear();
  // Frees what the agent has not released. Pointers the agent still holds to these blocks are
  // dangling from here on.
  for (auto& entry : p.live) std::free(entry.first);
  p.live.clear();
  p.requests.clear();
}

// The address of pixel (0, 0), the same one GXBeginDraw returns, and not necessarily the start of
// the panel.
uint8_t* FakeFrameBuffer() { return topLeft(); }

void FakeSetPixel(int32_t x, int32_t y, uint16_t value) {
  // Copied by bytes because a layout with an odd step puts pixels at odd addresses.
  std::memcpy(pixelAddress(x, y), &value, sizeof value);
}

uint16_t FakePixel(int32_t x, int32_t y) {
  uint16_t value;
  std::memcpy(&value, pixelAddress(x, y), sizeof value);
  return value;
}

// The panel's place looked up once and each pixel stored in line, not through
// a call: the benchmark under QEMU logs every block the program runs, screen
// loads included. The panel is little-endian, as the handheld's.
void FakeLoadScreen(const uint16_t* pixels) {
  uint8_t* const panel = topLeft();
  const int32_t right = platform().rightStep;
  const int32_t down = platform().downStep;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
      uint8_t* const pixel = panel + right * x + down * y;
      // The source holds the rows one after another from the top, whatever the panel's layout is.
      const uint16_t value = pixels[SCREEN_WIDTH * y + x];
      pixel[0] = static_cast<uint8_t>(value);
      pixel[1] = static_cast<uint8_t>(value >> 8);
    }
  }
}

void FakeFillScreen(uint16_t value) {
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x) FakeSetPixel(x, y, value);
  }
}

// What is reported and how the pixels lie are set separately. Steps that do not fit, such as
// INT32_MIN, are still reported to the agent, but the former placement stays, so loading a screen
// keeps within the panel. Pixels already stored are not moved.
void FakeSetPanelLayout(const GXDisplayProperties& reported) {
  Platform& p = platform();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.reported = reported;
  uint32_t offset = 0;
  if (!placeTopLeft(reported.cbxPitch, reported.cbyPitch, &offset)) return;
  p.rightStep = reported.cbxPitch;
  p.downStep = reported.cbyPitch;
  p.topLeftOffset = offset;
}

void FakeFailBeginDraw(bool fail) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().failBeginDraw = fail;
}

void FakeFailCreateThread(bool fail) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().failCreateThread = fail;
}

void FakeFailAllocations(const AllocationFailure& failure) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().failure = failure;
  // Restarts the count, so skip is counted from this call and not from the last reset.
  platform().failureMatches = 0;
}

void FakeSetSleepScale(uint32_t percent) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().sleepPercent = percent;
}

std::vector<InjectedEvent> FakeInjectedEvents() { return copyOf(platform().events); }
std::vector<std::wstring> FakeDebugOutput() { return copyOf(platform().debugOutput); }
std::vector<MessageBoxRecord> FakeMessageBoxes() { return copyOf(platform().messageBoxes); }
std::vector<DWORD> FakeSleeps() { return copyOf(platform().sleeps); }
std::vector<WaitRecord> FakeWaits() { return copyOf(platform().waits); }

void FakeFailWaits(bool fail) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().failWaits = fail;
}
std::vector<int> FakeThreadPriorities() { return copyOf(platform().priorities); }

namespace {
// Returns by value, so the result is complete before the lock is released. The mutex is not
// recursive: the function passed in must not call another Fake function that locks.
template <typename F>
auto underLock(F read) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  return read(platform());
}
}  // namespace

int32_t FakePropertyQueries() { return underLock([](Platform& p) { return p.propertyQueries; }); }
int32_t FakeBeginDrawCalls() { return underLock([](Platform& p) { return p.beginDraws; }); }
int32_t FakeEndDrawCalls() { return underLock([](Platform& p) { return p.endDraws; }); }
int32_t FakeOpenDisplayCalls() { return underLock([](Platform& p) { return p.openDisplays; }); }
int32_t FakeCloseDisplayCalls() { return underLock([](Platform& p) { return p.closeDisplays; }); }
int32_t FakeBadReleases() { return underLock([](Platform& p) { return p.badReleases; }); }

// Threads that have ended still count, as the list is emptied only by a reset; a failed
// CreateThread adds nothing.
int32_t FakeThreadsCreated() {
  return underLock([](Platform& p) { return static_cast<int32_t>(p.threads.size()); });
}

int32_t FakeOpenThreadHandles() {
  return underLock([](Platform& p) {
    int32_t open = 0;
    // Counts handles not closed yet, whether or not their threads still run.
    for (auto& thread : p.threads) open += thread->handleOpen ? 1 : 0;
    return open;
  });
}

int32_t FakeAllocationCalls(AllocationKind kind) {
  return underLock([kind](Platform& p) {
    int32_t calls = 0;
    for (auto& request : p.requests) calls += matches(kind, request.first) ? 1 : 0;
    return calls;
  });
}

int32_t FakeLiveAllocations(AllocationKind kind) {
  return underLock([kind](Platform& p) {
    int32_t count = 0;
    for (auto& entry : p.live) count += matches(kind, entry.second.kind) ? 1 : 0;
    return count;
  });
}

std::vector<uint32_t> FakeAllocationSizes(AllocationKind kind) {
  return underLock([kind](Platform& p) {
    std::vector<uint32_t> sizes;
    for (auto& request : p.requests) {
      if (matches(kind, request.first)) sizes.push_back(request.second);
    }
    return sizes;
  });
}

// The Game API has C++ linkage, as on the handheld.
int GXOpenDisplay(HWND, DWORD) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  ++platform().openDisplays;
  return 1;
}

int GXCloseDisplay() {
  std::lock_guard<std::mutex> lock(platform().mutex);
  ++platform().closeDisplays;
  return 1;
}

GXDisplayProperties GXGetDisplayProperties() {
  std::lock_guard<std::mutex> lock(platform().mutex);
  ++platform().propertyQueries;
  return platform().reported;
}

void* GXBeginDraw() {
  std::lock_guard<std::mutex> lock(platform().mutex);
  ++platform().beginDraws;
  // The call is counted either way, so a test can tell a failed attempt from none.
  return platform().failBeginDraw ? nullptr : topLeft();
}

int GXEndDraw() {
  std::lock_guard<std::mutex> lock(platform().mutex);
  ++platform().endDraws;
  return 1;
}

extern "C" {

HANDLE CreateThread(LPVOID, DWORD, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    DWORD* threadId) {
  Platform& p = platform();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Fails before anything is recorded, so the thread count stays as it was.
  if (p.failCreateThread) return nullptr;
  p.threads.push_back(std::make_unique<FakeThread>());
  FakeThread* handle = p.threads.back().get();
  // The lock is held until CreateThread returns. The new thread may start running earlier, but its
  // first call that takes the lock waits, so the list entry is complete by then.
  handle->thread = std::thread([start, parameter, handle] {
    start(parameter);
    std::lock_guard<std::mutex> ended(platform().mutex);
    // Set under the mutex, after the start routine has returned, and then announced; a waiter
    // tests the flag under the same mutex and so cannot miss the change.
    handle->ended = true;
    platform().threadEnded.notify_all();
  });
  if (threadId != nullptr) *threadId = static_cast<DWORD>(p.threads.size());
  return handle;
}

BOOL SetThreadPriority(HANDLE, int priority) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().priorities.push_back(priority);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  for (auto& thread : platform().threads) {
    // A handle that is already closed gives FALSE. Closing does not touch the running thread, as
    // on the real platform.
    if (thread.get() == handle && thread->handleOpen) {
      thread->handleOpen = false;
      return TRUE;
    }
  }
  return FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Platform& p = platform();
  // A unique_lock, since the condition variable has to release the mutex during the wait;
  // otherwise the worker could not make its own calls and finish.
  std::unique_lock<std::mutex> lock(p.mutex);
  FakeThread* thread = nullptr;
  for (auto& each : p.threads) {
    if (each.get() == handle && each->handleOpen) thread = each.get();
  }
  // Unknown and closed handles fail just as a requested failure does, at once and with threadEnded
  // recorded as false.
  if (thread == nullptr || p.failWaits) {
    p.waits.push_back(WaitRecord{milliseconds, false});
    return 0xFFFFFFFFu;  // WAIT_FAILED
  }
  const auto over = [thread] { return thread->ended; };
  // INFINITE is a marker and not a length of time, so it gets a wait without a limit.
  if (milliseconds == INFINITE) {
    p.threadEnded.wait(lock, over);
  } else {
    p.threadEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), over);
  }
  // Recorded after the wait, so threadEnded tells the state at the return.
  p.waits.push_back(WaitRecord{milliseconds, thread->ended});
  return thread->ended ? WAIT_OBJECT_0 : 0x102u;  // WAIT_TIMEOUT
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  // Returns the former value, as the real call does, and needs no lock of the fake.
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void Sleep(DWORD milliseconds) {
  uint32_t percent;
  {
    std::lock_guard<std::mutex> lock(platform().mutex);
    // The length asked for is recorded, not the scaled one, so tests can compare it with the
    // agent's constants at any scale.
    platform().sleeps.push_back(milliseconds);
    percent = platform().sleepPercent;
  }
  // Outside the lock, so other threads can go on calling the fake. The division rounds down: 100
  // ms at 2 percent is 2 ms, and 20 ms becomes 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(uint64_t{milliseconds} * percent / 100));
}

LPVOID VirtualAlloc(LPVOID address, DWORD size, DWORD allocationType, DWORD protect) {
  // Only this one form of the call is supported; any other gets null and is not recorded as a
  // request.
  if (address != nullptr || allocationType != MEM_COMMIT || protect != PAGE_READWRITE) {
    return nullptr;
  }
  return allocate(AllocationKind::Virtual, size);
}

BOOL VirtualFree(LPVOID address, DWORD size, DWORD freeType) {
  // MEM_RELEASE takes a size of 0; any other combination counts as a bad release and frees
  // nothing.
  if (size != 0 || freeType != MEM_RELEASE) {
    std::lock_guard<std::mutex> lock(platform().mutex);
    ++platform().badReleases;
    return FALSE;
  }
  return release(AllocationKind::Virtual, address) ? TRUE : FALSE;
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
  if (flags != LMEM_FIXED) return nullptr;
  return allocate(AllocationKind::Local, bytes);
}

// As in Win32, null means success and the handle itself means failure. For a null handle both look
// the same, but badReleases still goes up.
HLOCAL LocalFree(HLOCAL memory) { return release(AllocationKind::Local, memory) ? nullptr : memory; }

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo) {
  InjectedEvent event;
  event.kind = InjectedEvent::Mouse;
  event.flags = flags;
  event.dx = dx;
  event.dy = dy;
  event.data = data;
  event.extraInfo = extraInfo;
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().events.push_back(event);
}

void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, DWORD extraInfo) {
  InjectedEvent event;
  event.kind = InjectedEvent::Key;
  event.flags = flags;
  event.virtualKey = virtualKey;
  event.scanCode = scanCode;
  event.extraInfo = extraInfo;
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().events.push_back(event);
}

void OutputDebugStringW(LPCWSTR text) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  // Null becomes an empty string, so the call is still recorded; a std::wstring cannot be built
  // from null.
  platform().debugOutput.emplace_back(text != nullptr ? text : L"");
}

// Returns at once with nothing shown, so a test does not hang on a dialog.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxRecord record;
  record.owner = owner;
  record.text = text != nullptr ? text : L"";
  record.caption = caption != nullptr ? caption : L"";
  record.type = type;
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().messageBoxes.push_back(record);
  return 1;  // IDOK
}

}  // extern "C"
