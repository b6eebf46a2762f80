// Loads tidewell_a.dll as the handheld's remote-API server would, beside the
// stand-in coredll.dll and gx.dll, and runs sessions with it over an
// in-process COM-layout stream: the picture decodes to the stand-in's test
// picture, pen and key commands arrive as input calls, CMD_QUIT ends the
// session and the export returns, and a second session reuses the set-up.
// A Windows console program; prints each failed check and exits 1 if any.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "tests/support/memory_stream.h"
#include "tests/pe/display_properties.h"
#include "tests/pe/test_picture.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

using ExportFunction = int32_t(PLATFORM_CALL*)(uint32_t, uint8_t*, uint32_t*, uint8_t**,
                                               IRAPIStream*);
using LogFunction = int32_t (*)(char*, int32_t);
using CountsFunction = void (*)(int32_t*);
using LayoutFunction = void (*)(const DisplayProperties*);

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::printf("FAILED: %s\n", what.c_str());
}

struct Platform {
  HMODULE agent = nullptr;
  ExportFunction tidewell = nullptr;
  LogFunction log = nullptr;
  CountsFunction gxCounts = nullptr;
  CountsFunction liveBlocks = nullptr;
  LayoutFunction useLayout = nullptr;

  std::string takeLog() const {
    static char text[65536];
    log(text, sizeof text);
    return text;
  }
  int32_t gx(int which) const {
    int32_t counts[4] = {};
    gxCounts(counts);
    return counts[which];
  }
};

enum GxCall { GX_OPEN, GX_CLOSE, GX_BEGIN, GX_END };

// A DLL's function as its own type; FARPROC says nothing about it.
template <typename Function>
Function procedure(HMODULE module, const char* name) {
  const FARPROC address = GetProcAddress(module, name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof address, "function pointers of one size");
  std::memcpy(&function, &address, sizeof function);
  return function;
}

bool load(Platform* platform) {
  platform->agent = LoadLibraryW(L"tidewell_a.dll");
  check(platform->agent != nullptr, "LoadLibrary tidewell_a.dll, error " + std::to_string(GetLastError()));
  // Our own references, so that the stand-ins stay loaded after the agent.
  HMODULE core = GetModuleHandleW(L"coredll.dll") != nullptr ? LoadLibraryW(L"coredll.dll") : nullptr;
  HMODULE gx = GetModuleHandleW(L"gx.dll") != nullptr ? LoadLibraryW(L"gx.dll") : nullptr;
  check(core != nullptr && gx != nullptr, "the agent brought in coredll.dll and gx.dll");
  if (platform->agent == nullptr || core == nullptr || gx == nullptr) return false;
  platform->tidewell = procedure<ExportFunction>(platform->agent, "Tidewell");
  platform->log = procedure<LogFunction>(core, "StandInLog");
  platform->liveBlocks = procedure<CountsFunction>(core, "StandInLiveBlocks");
  platform->gxCounts = procedure<CountsFunction>(gx, "StandInGxCounts");
  platform->useLayout = procedure<LayoutFunction>(gx, "StandInGxUseLayout");
  check(platform->tidewell != nullptr, "GetProcAddress Tidewell");
  return platform->tidewell != nullptr && platform->log != nullptr && platform->liveBlocks != nullptr &&
         platform->gxCounts != nullptr && platform->useLayout != nullptr;
}

// A session: the export on a thread of its own, as the server calls it.
struct Session {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  DeviceLink link;
  std::thread server;
  int32_t result = -1;
  uint32_t outputSize = 99;
  uint8_t* output = reinterpret_cast<uint8_t*>(1);

  explicit Session(const Platform& platform) {
    link.stream = pair.first;
    server = std::thread([this, &platform] {
      result = platform.tidewell(0, nullptr, &outputSize, &output, pair.second);
    });
  }

  // Closes the link (CMD_QUIT, release) and waits for the export; its time in ms.
  int64_t end() {
    const auto start = std::chrono::steady_clock::now();
    link.close();
    server.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
  }
};

// Requests until the agent reports no change, so that a picture split over
// several replies is whole; the number of replies that changed something.
int fetchUntilUnchanged(FrameMirror* mirror, DeviceLink* link) {
  int changed = 0;
  for (int i = 0; i < 8; ++i) {
    FrameReplyResult result;
    if (!FetchFrameHigh(mirror, link, &result)) break;
    ++changed;
  }
  return changed;
}

void checkMirrorShowsTestPicture(const FrameMirror& mirror, const std::string& panel = "the handheld's panel") {
  int wrong = 0;
  for (int32_t y = 0; y < 320; ++y) {
    for (int32_t x = 0; x < 240; ++x) {
      if (readU16le(mirror.screenCopy + 480 * y + 2 * x) != TestPicturePixel(x, y)) ++wrong;
    }
  }
  check(wrong == 0, panel + ": decoded screen equals the test picture (" + std::to_string(wrong) +
                        " pixels differ)");
}

void firstSession(const Platform& platform) {
  FrameMirror mirror;
  check(CreateFrameMirror(&mirror) == 1, "frame mirror buffers");
  Session session(platform);
  session.link.sendCode(CMD_INIT);
  check(fetchUntilUnchanged(&mirror, &session.link) >= 1, "the first request brings the picture");
  checkMirrorShowsTestPicture(mirror);

  session.link.sendPacket({CMD_MOUSE_DOWN, 1, PackDevicePoint(10, 20)});
  session.link.sendPacket({CMD_MOUSE_UP, 0, PackDevicePoint(10, 20)});
  session.link.sendPacket({CMD_DOUBLE_CLICK, 1, PackDevicePoint(239, 319)});
  session.link.sendPacket({CMD_KEY_DOWN, 0x0D, 1});
  session.link.sendPacket({CMD_KEY_UP, 0x0D, 1});
  FrameReplyResult unchanged;
  FetchFrameHigh(&mirror, &session.link, &unchanged);  // a round trip: all of the above is done
  check(unchanged.outcome == FRAME_UNCHANGED, "a still screen answers unchanged");

  const int64_t ms = session.end();
  check(session.result == 0, "the export returns S_OK");
  check(session.outputSize == 0 && session.output == nullptr, "the export reports no output");
  check(ms < 1500, "the export returns within a poll of CMD_QUIT (" + std::to_string(ms) + " ms)");
  check(MemoryStreamReleased(session.pair.second), "the agent released its stream");

  // The priority is set by the export's thread while the worker may already
  // run, so its line may come anywhere after CreateThread.
  const std::string expected =
      "CreateThread\n"
      "mouse_event 0x8003 2730 4080 0 0\n"
      "mouse_event 0x8005 2730 4080 0 0\n"
      "mouse_event 0x8003 65247 65076 0 0\n"
      "mouse_event 0x8005 65247 65076 0 0\n"
      "mouse_event 0x8003 65247 65076 0 0\n"
      "mouse_event 0x8005 65247 65076 0 0\n"
      "keybd_event 0x0D 0x01 0x0 0\n"
      "keybd_event 0x0D 0x01 0x2 0\n";
  std::string log = platform.takeLog();
  const std::string priority = "SetThreadPriority 0\n";
  const size_t at = log.find(priority);
  check(at != std::string::npos, "the worker's priority is set to time critical");
  if (at != std::string::npos) log.erase(at, priority.size());
  check(log == expected, "platform calls of the session:\n" + log + "expected:\n" + expected);
  ReleaseFrameMirror(&mirror);
}

void secondSession(const Platform& platform) {
  FrameMirror mirror;
  CreateFrameMirror(&mirror);
  Session session(platform);
  session.link.sendCode(CMD_INIT);
  fetchUntilUnchanged(&mirror, &session.link);
  checkMirrorShowsTestPicture(mirror);
  session.end();
  check(session.result == 0, "the second session's export returns S_OK");
  check(platform.gx(GX_BEGIN) == 1 && platform.gx(GX_END) == 1,
        "the frame buffer is learned once, by the first session");
  int32_t live[2] = {};
  platform.liveBlocks(live);
  check(live[0] == 1 && live[1] == 0, "only the colour table stays allocated (virtual " +
                                          std::to_string(live[0]) + ", local " + std::to_string(live[1]) + ")");
  const std::string log = platform.takeLog();
  check(log == "CreateThread\nSetThreadPriority 0\n", "platform calls of the second session:\n" + log);
  ReleaseFrameMirror(&mirror);
}

// The agent loaded afresh over panels of other layouts: it reads the ones
// it can with their own steps, and ends the session at once, saying why,
// on the others.
void otherPanels(Platform* platform) {
  struct Case {
    const char* name;
    DisplayProperties panel;
    const char* debugLine;  // null: the session shows the picture
  };
  const Case cases[] = {
      {"rows as lines of 512 bytes", {240, 320, 2, 512, 16, 0xA0}, nullptr},
      {"columns as lines, right to left", {240, 320, -640, 2, 16, 0xA0}, nullptr},
      {"rows upwards, padded", {240, 320, -2, -496, 16, 0x80}, nullptr},
      {"5-5-5 colour", {240, 320, 640, -2, 16, 0x60}, "the display is not 16-bit 5-6-5 colour"},
      {"landscape size", {320, 240, 2, 640, 16, 0xA0}, "the display is not 240 x 320 pixels"},
      {"overlapping lines", {240, 320, 2, 256, 16, 0xA0}, "the display's pixel steps do not address"},
  };
  for (const Case& c : cases) {
    platform->useLayout(&c.panel);
    if (!load(platform)) return;
    platform->takeLog();
    Session session(*platform);
    if (c.debugLine == nullptr) {
      FrameMirror mirror;
      CreateFrameMirror(&mirror);
      session.link.sendCode(CMD_INIT);
      fetchUntilUnchanged(&mirror, &session.link);
      checkMirrorShowsTestPicture(mirror, c.name);
      ReleaseFrameMirror(&mirror);
      session.end();
    } else {
      session.server.join();
      check(MemoryStreamReleased(session.pair.second), std::string(c.name) + ": the stream is released");
      const std::string log = platform->takeLog();
      check(log.find(std::string("debug ERROR: ") + c.debugLine) != std::string::npos &&
                log.find("CreateThread") == std::string::npos,
            std::string(c.name) + ": the session ends with the reason:\n" + log);
      session.link.close();
    }
    check(session.result == 0, std::string(c.name) + ": the export returns S_OK");
    FreeLibrary(platform->agent);
  }
}

}  // namespace

int main() {
  Platform platform;
  if (!load(&platform)) {
    std::printf("agent_dll_test: could not load the agent and its stand-in platform\n");
    return 1;
  }
  check(platform.gx(GX_OPEN) == 1, "DllMain opened the display on attach");
  firstSession(platform);
  secondSession(platform);
  FreeLibrary(platform.agent);
  check(platform.gx(GX_CLOSE) == 1, "DllMain closed the display on detach");
  otherPanels(&platform);
  std::printf(failures == 0 ? "agent_dll_test: all checks passed\n" : "agent_dll_test: %d checks failed\n",
              failures);
  return failures == 0 ? 0 : 1;
}
