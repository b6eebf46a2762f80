/*
 * Keeps a simulated panel in step with the shell and answers the Game API. The display thread has
 * the shell draw into a row-major picture, compares that with the last one copied, and stores the
 * differing pixels in the panel, where the agent and DisplayReadScreen read them without a lock.
 * Input only sets a flag and wakes the thread, which decides when the next frame is due. The
 * display's mutex guards the flags and the host's shell mutex guards the drawing; the thread does
 * not hold both at once.
 */
#include "handheld/display.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/ce_platform.h"
#include "handheld/host_context.h"
#include "protocol/limits.h"

namespace {

constexpr uint32_t SCREEN_PIXELS = SCREEN_WIDTH * SCREEN_HEIGHT;

struct DisplayState {
  uint8_t* panel = nullptr;
  std::vector<uint16_t> rendered = std::vector<uint16_t>(SCREEN_PIXELS, 0);
  // What was last copied to the panel. It starts as zeros like the panel itself, so pixels that
  // are zero in the first frame need no store. Both pictures go without a lock: DisplayStart uses
  // them before the thread exists, and the thread alone afterwards.
  std::vector<uint16_t> shown = std::vector<uint16_t>(SCREEN_PIXELS, 0);
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool inputPending = false;
  // Atomic because the Game API calls count without taking the mutex.
  std::atomic<uint32_t> openDisplay{0};
  std::atomic<uint32_t> closeDisplay{0};
  std::atomic<uint32_t> beginDraw{0};
  std::atomic<uint32_t> endDraw{0};
};

DisplayState& display() {
  static DisplayState* state = new DisplayState();
  return *state;
}

// The panel exists from the first use on, whoever comes first.
uint8_t* panel() {
  static uint8_t* memory = static_cast<uint8_t*>(std::calloc(PANEL_BYTES, 1));
  return memory;
}

// For example, (1, 2) lies at 638 + 640 - 4 = 1274, and (0, 319) at 638 - 638 = 0, the first bytes
// of the panel.
uint16_t* pixelAt(uint32_t x, uint32_t y) {
  return reinterpret_cast<uint16_t*>(panel() + PanelOffset(x, y));
}

int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The agent reads the panel while this writes it, without any lock, as it
// does on the handheld; the stores are atomic so that no pixel tears.
void renderOnce(DisplayState& state) {
  bool changed = false;
  {
    HostContext& host = Host();
    // Held for the drawing only, so input to the shell need not wait while pixels are copied.
    std::lock_guard<std::mutex> lock(host.shellMutex);
    if (host.shell != nullptr) changed = ShellRender(host.shell, state.rendered.data(), wallClockMs());
  }
  if (!changed) return;
  for (uint32_t y = 0; y < static_cast<uint32_t>(SCREEN_HEIGHT); ++y) {
    for (uint32_t x = 0; x < static_cast<uint32_t>(SCREEN_WIDTH); ++x) {
      const uint32_t index = y * SCREEN_WIDTH + x;
      if (state.rendered[index] == state.shown[index]) continue;
      state.shown[index] = state.rendered[index];
      // Relaxed order keeps each pixel whole but not the frame: a reader may see new pixels beside
      // old ones.
      __atomic_store_n(pixelAt(x, y), state.rendered[index], __ATOMIC_RELAXED);
    }
  }
}

void displayLoop() {
  using Clock = std::chrono::steady_clock;
  const Clock::duration interval = std::chrono::milliseconds(DISPLAY_INTERVAL_MS);
  const Clock::duration inputFrame = std::chrono::milliseconds(DISPLAY_INPUT_FRAME_MS);
  DisplayState& state = display();
  Clock::time_point nextTick = Clock::now() + interval;
  Clock::time_point lastRender = Clock::now();
  std::unique_lock<std::mutex> lock(state.mutex);
  while (!state.stopping) {
    Clock::time_point deadline = nextTick;
    // Input brings the frame forward, but no closer than inputFrame to the last one. With a render
    // at 0 ms and the tick at 50, input at 5 is drawn at 16 and input at 30 at once.
    if (state.inputPending && lastRender + inputFrame < deadline) deadline = lastRender + inputFrame;
    state.wake.wait_until(lock, deadline);
    if (state.stopping) break;
    const Clock::time_point now = Clock::now();
    const bool tick = now >= nextTick;
    // Woken early, by input too soon after a frame or for no reason: go round and work out the
    // deadline again.
    if (!tick && !(state.inputPending && now >= lastRender + inputFrame)) continue;
    // Cleared before drawing, so input that arrives during the render sets it again and gets a
    // frame of its own.
    state.inputPending = false;
    // Counted from the planned time so that delays don't add up: a tick due at 100 and run at 103
    // is followed by 150. When over one interval late, say at 160, it restarts at 210 instead of
    // catching up.
    if (tick) nextTick = now > nextTick + interval ? now + interval : nextTick + interval;
    lastRender = now;
    lock.unlock();
    renderOnce(state);
    lock.lock();
  }
}

}  // namespace

void DisplayStart() {
  DisplayState& state = display();
  state.panel = panel();
  renderOnce(state);
  state.thread = std::thread(displayLoop);
}

void DisplayStop() {
  DisplayState& state = display();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Set under the mutex, so the thread can't miss it between testing the flag and starting to
    // wait.
    state.stopping = true;
    state.wake.notify_all();
  }
  if (state.thread.joinable()) state.thread.join();
}

void DisplayInputArrived() {
  DisplayState& state = display();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.inputPending = true;
  state.wake.notify_all();
}

void DisplayReadScreen(uint16_t* pixels) {
  for (uint32_t y = 0; y < static_cast<uint32_t>(SCREEN_HEIGHT); ++y) {
    for (uint32_t x = 0; x < static_cast<uint32_t>(SCREEN_WIDTH); ++x) {
      // Read from the panel, not from the shown picture, so whatever the agent wrote there appears
      // too.
      pixels[y * SCREEN_WIDTH + x] = __atomic_load_n(pixelAt(x, y), __ATOMIC_RELAXED);
    }
  }
}

DisplayCounts DisplayCountsNow() {
  DisplayState& state = display();
  DisplayCounts counts;
  counts.openDisplay = state.openDisplay;
  counts.closeDisplay = state.closeDisplay;
  counts.beginDraw = state.beginDraw;
  counts.endDraw = state.endDraw;
  return counts;
}

// The Game API has C++ linkage, as the handheld's gx.dll exports it.
int GXOpenDisplay(HWND, DWORD flags) {
  // The increment's own result is noted, so simultaneous calls report different counts.
  const uint32_t count = ++display().openDisplay;
  HostNote("GXOpenDisplay flags=" + std::to_string(flags) + " count=" + std::to_string(count));
  return 1;
}

int GXCloseDisplay() {
  const uint32_t count = ++display().closeDisplay;
  HostNote("GXCloseDisplay count=" + std::to_string(count));
  return 1;
}

GXDisplayProperties GXGetDisplayProperties() {
  HostNote("GXGetDisplayProperties");
  return GXDisplayProperties{static_cast<DWORD>(SCREEN_WIDTH), static_cast<DWORD>(SCREEN_HEIGHT),
                             PANEL_RIGHT_STEP, PANEL_DOWN_STEP, 16, kfDirect | kfDirect565};
}

void* GXBeginDraw() {
  const uint32_t count = ++display().beginDraw;
  HostNote("GXBeginDraw count=" + std::to_string(count));
  return panel() + FRAME_BUFFER_OFFSET;
}

int GXEndDraw() {
  const uint32_t count = ++display().endDraw;
  HostNote("GXEndDraw count=" + std::to_string(count));
  return 1;
}
