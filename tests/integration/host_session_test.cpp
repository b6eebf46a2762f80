// The handheld host with the real agent, reached through the real remote-API
// client and the viewer core, over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "agent/color_table.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "rapi/host_query.h"
#include "rapi/rapi_client.h"
#include "rapi/rapi_wire.h"
#include "rapi/socket_stream.h"
#include "tests/integration/host_fixture.h"
#include "tests/integration/host_process.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

using Clock = std::chrono::steady_clock;

// The static is initialised once, so all tests in the process share one picture, and the process
// id keeps parallel runs apart. The exit handler rebuilds the path because atexit takes a plain
// function, which only a lambda without captures converts to.
const std::string& testPicture() {
  static const std::string path = [] {
    const std::string file = "/tmp/kestrane-picture-" + std::to_string(getpid()) + ".ppm";
    WriteTestPicture(file);
    std::atexit([] { std::remove(("/tmp/kestrane-picture-" + std::to_string(getpid()) + ".ppm").c_str()); });
    return file;
  }();
  return path;
}


// Returns -1 both when the status cannot be fetched and when RapiStatusValue reports failure for
// the key, so callers can compare the result directly with an expected count.
int64_t hostStatus(const std::string& key) {
  std::string text;
  int64_t value = -1;
  if (RapiFetchHostStatus(&text) != 0 || !RapiStatusValue(text, key, &value)) return -1;
  return value;
}

// Waits until a status value reaches `wanted`; the time it took, or -1.
int64_t waitForStatus(const std::string& key, int64_t wanted, uint32_t timeoutMs) {
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
    // Only an exact match ends the wait, so a counter that passes the wanted value between two
    // polls is missed.
    if (hostStatus(key) == wanted) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

void sendPacket(DeviceLink* link, uint8_t code, uint32_t param, uint32_t data) {
  link->sendPacket({code, param, data});
}

// Calls the export with no input. The stream pointer is passed through, so the caller can check
// that a refused call left it null.
int32_t invoke(const wchar_t* path, const wchar_t* name, IRAPIStream** stream) {
  uint32_t outputSize = 0;
  uint8_t* output = nullptr;
  return CeRapiInvoke(path, name, 0, nullptr, &outputSize, &output, stream, 0);
}

// Each test starts with a running host that shows the fixed test picture and with an empty-handed
// link; a test opens the session itself through openAndInit.
class HostSession : public HostTest {
 protected:
  void SetUp() override {
    startHost({"--image", testPicture()});
    ASSERT_EQ(CreateFrameMirror(&mirror_), 1);
  }

  void TearDown() override {
    // The link is closed while the host still runs; the base class stops the host last and expects
    // a clean exit.
    link_.close();
    ReleaseFrameMirror(&mirror_);
    HostTest::TearDown();
  }

  void openAndInit() {
    ASSERT_EQ(link_.open(), RAPI_S_OK) << ReadFileText(host.debugLog);
    link_.sendCode(CMD_INIT);
  }

  void expectHighMirrorsTruth() {
    const std::vector<uint16_t> truth = TrueScreen();
    for (size_t i = 0; i < truth.size(); ++i) {
      // The high-colour mirror holds two little-endian bytes per pixel in row order, so pixel i
      // starts at byte 2 * i.
      ASSERT_EQ(readU16le(mirror_.screenCopy + 2 * i), truth[i]) << "pixel " << i % 240 << "," << i / 240;
    }
  }

  // The viewer's session with the agent, opened by openAndInit and closed in TearDown.
  DeviceLink link_;
  // The viewer's decoded copy of the screen, which the frame fetches update.
  FrameMirror mirror_;
};

TEST_F(HostSession, DecodedScreenEqualsTheTrueScreenInBothColourModes) {
  openAndInit();
  FrameReplyResult result;
  ASSERT_TRUE(FetchFrameHigh(&mirror_, &link_, &result));
  expectHighMirrorsTruth();
  // The picture stands still, so the next reply says nothing changed.
  EXPECT_FALSE(FetchFrameHigh(&mirror_, &link_, &result));
  EXPECT_EQ(result.outcome, FRAME_UNCHANGED);

  link_.sendCode(CMD_RESET_FRAME);
  // Wiping the high-colour pixels means the comparison below can pass only on what the low-colour
  // fetch decoded.
  ClearScreenCopy(&mirror_);
  ASSERT_TRUE(FetchFrameLow(&mirror_, &link_));
  const std::vector<uint16_t> truth = TrueScreen();
  for (uint32_t y = 0; y < 320; ++y) {
    for (uint32_t x = 0; x < 240; ++x) {
      // Two pixels share a byte, 120 bytes to a row, with the even column in the high four bits.
      // Pixel 5,2 is in byte 120 * 2 + 5 / 2 = 242, in the low four bits.
      const uint8_t packed = mirror_.screenCopy[120 * y + x / 2];
      const uint8_t index = x % 2 == 0 ? packed >> 4 : packed & 15;
      ASSERT_EQ(index, ColorIndexFor(truth[240 * y + x])) << "pixel " << x << "," << y;
    }
  }
}

TEST_F(HostSession, QuitEndsTheExportAndTheNextSessionReusesTheFrameBuffer) {
  openAndInit();
  ASSERT_TRUE(FetchFrameHigh(&mirror_, &link_));
  link_.close();
  const int64_t endedAfterMs = waitForStatus("sessions_ended", 1, 3000);
  std::printf("[ figure ] export returned %lld ms after CMD_QUIT\n", static_cast<long long>(endedAfterMs));
  // waitForStatus gives -1 on a timeout, so this separates an export that never returned from one
  // that was merely slow.
  ASSERT_GE(endedAfterMs, 0) << "the export did not return";
  EXPECT_LT(endedAfterMs, 1500);
  EXPECT_TRUE(WaitForText(host.debugLog, "session 1 ended", 1000));

  // The old picture is removed first, so the match with the true screen has to come from the
  // second session.
  ClearScreenCopy(&mirror_);
  openAndInit();
  ASSERT_TRUE(FetchFrameHigh(&mirror_, &link_));
  expectHighMirrorsTruth();
  // Two sessions have run by now but the count is still 1: the second did not begin drawing again.
  EXPECT_EQ(hostStatus("gx_begin_draw"), 1);
  EXPECT_EQ(CountText(host.debugLog, "GXBeginDraw"), 1u);
  EXPECT_EQ(hostStatus("sessions_started"), 2);
}

// The refusal must also leave the stream pointer null and must not disturb the session already
// open.
TEST_F(HostSession, ASecondConcurrentSessionIsRefused) {
  openAndInit();
  IRAPIStream* second = nullptr;
  EXPECT_EQ(invoke(AGENT_LIBRARY_PATH, AGENT_EXPORT_NAME, &second), RAPI_E_BUSY);
  EXPECT_EQ(second, nullptr);
  // The first session is untouched.
  ASSERT_TRUE(FetchFrameHigh(&mirror_, &link_));
  expectHighMirrorsTruth();
}

TEST_F(HostSession, InvocationsThatCannotStartSayWhy) {
  // One zero byte is enough to make the file exist while being impossible to load, which tells a
  // load failure apart from a missing file.
  std::ofstream(host.root + "/Windows/gx.dll").put('\0');  // a marker file, no library
  std::ofstream(host.root + "/Windows/notes.txt") << "text";
  const std::string refusing = host.root + "/Windows/refuse.dll";
  std::ifstream in(KESTRANE_REFUSING_LIBRARY, std::ios::binary);
  std::ofstream(refusing, std::ios::binary) << in.rdbuf();

  const struct {
    const wchar_t* path;
    const wchar_t* name;
    int32_t expected;
  } CASES[] = {
      {L"\\Windows\\missing.dll", L"Tidewell", RAPI_ERROR_FILE_NOT_FOUND},
      {L"\\Windows\\tidewell_a.dll", L"NoSuchExport", RAPI_ERROR_CALL_NOT_IMPLEMENTED},
      {L"\\Windows\\gx.dll", L"Tidewell", RAPI_ERROR_EXCEPTION_IN_SERVICE},
      {L"\\Windows\\notes.txt", L"Tidewell", RAPI_ERROR_EXCEPTION_IN_SERVICE},
      {L"\\Windows\\refuse.dll", L"Tidewell", RAPI_ERROR_EXCEPTION_IN_SERVICE},
      {L"\\Windows\\..\\..\\etc\\passwd", L"Tidewell", RAPI_E_ACCESSDENIED},
      {L"/etc/passwd", L"Tidewell", RAPI_E_ACCESSDENIED},
      {L"C:\\Windows\\tidewell_a.dll", L"Tidewell", RAPI_E_ACCESSDENIED},
      {L"\\\\server\\share\\tidewell_a.dll", L"Tidewell", RAPI_E_ACCESSDENIED},
  };
  // The table covers a missing file, a missing export, three files that exist but fail to load,
  // and four paths refused for their form: climbing out with "..", a forward-slash path, a drive
  // letter and a network share.
  for (const auto& c : CASES) {
    IRAPIStream* stream = nullptr;
    EXPECT_EQ(invoke(c.path, c.name, &stream), c.expected);
    EXPECT_EQ(stream, nullptr);
  }
  EXPECT_TRUE(WaitForText(host.debugLog, "DllMain refused DLL_PROCESS_ATTACH", 1000));
  // None of that got in the way of the agent.
  openAndInit();
  ASSERT_TRUE(FetchFrameHigh(&mirror_, &link_));
}

// Open descriptors of a process, or -1.
int openDescriptors(pid_t pid) {
  // Linux lists one entry per open descriptor in this folder; the entries starting with a dot are
  // the folder itself and its parent.
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (folder == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.' ? 1 : 0;
  closedir(folder);
  return count;
}

TEST_F(HostSession, AnExportThatKeepsItsStreamStillEndsTheConnection) {
  const std::string leaking = host.root + "/Windows/leak.dll";
  std::ifstream in(KESTRANE_LEAKING_LIBRARY, std::ios::binary);
  std::ofstream(leaking, std::ios::binary) << in.rdbuf();
  // One call of the leaking export: it starts successfully and hands over a stream, whose first
  // read must then fail because the host ends the connection.
  auto invokeOnce = [](int round) {
    IRAPIStream* stream = nullptr;
    ASSERT_EQ(invoke(L"\\Windows\\leak.dll", L"Tidewell", &stream), 0) << "round " << round;
    ASSERT_NE(stream, nullptr);
    uint8_t byte = 0;
    uint32_t count = 0;
    EXPECT_LT(stream->Read(&byte, 1, &count), 0) << "round " << round;  // the end, not a hang
    stream->Release();
  };
  // Five rounds run before the baseline is taken, so descriptors the host opens once on first use
  // are not counted as a leak.
  for (int round = 0; round < 5; ++round) invokeOnce(round);
  const int before = openDescriptors(host.pid);
  ASSERT_GT(before, 0);
  for (int round = 5; round < 200; ++round) invokeOnce(round);
  // One descriptor lost per call would add 195 over these rounds; a single extra is tolerated.
  EXPECT_LE(openDescriptors(host.pid), before + 1);
  // The host writes its line once the export has returned, which may be just
  // after this side saw the connection end.
  for (int wait = 0; wait < 100 && CountText(host.debugLog, "returned holding 1 stream reference") < 200u;
       ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One line for each call: 5 before the baseline and 195 after it.
  EXPECT_EQ(CountText(host.debugLog, "returned holding 1 stream reference"), 200u);
  // The host still serves the agent.
  openAndInit();
  ASSERT_TRUE(FetchFrameHigh(&mirror_, &link_));
}

TEST_F(HostSession, PenAndKeyCommandsArriveAsInjectedEvents) {
  openAndInit();
  sendPacket(&link_, CMD_MOUSE_DOWN, 1, PackDevicePoint(10, 20));
  sendPacket(&link_, CMD_MOUSE_UP, 0, PackDevicePoint(10, 20));
  sendPacket(&link_, CMD_MOUSE_DOWN, 1, PackDevicePoint(50, 300));
  sendPacket(&link_, CMD_MOUSE_MOVE, 1, PackDevicePoint(120, 310));
  sendPacket(&link_, CMD_MOUSE_MOVE, 1, PackDevicePoint(239, 319));
  sendPacket(&link_, CMD_MOUSE_UP, 0, PackDevicePoint(239, 319));
  sendPacket(&link_, CMD_KEY_DOWN, 0x0D, 1);
  sendPacket(&link_, CMD_KEY_UP, 0x0D, 1);
  // A frame request round trip: everything before it has been carried out.
  FetchFrameHigh(&mirror_, &link_);

  // Positions arrive scaled by 273 across and 204 down: x=10 gives 2730 and y=319 gives 65076. A
  // move carries the same flags as a press, and only the release differs. The space after each y
  // value stops y=20 from matching y=200.
  const char* EXPECTED[] = {
      "mouse_event flags=0x8003 dx=2730 dy=4080 x=10 y=20 ",
      "mouse_event flags=0x8005 dx=2730 dy=4080 x=10 y=20 ",
      "mouse_event flags=0x8003 dx=13650 dy=61200 x=50 y=300 ",
      "mouse_event flags=0x8003 dx=32760 dy=63240 x=120 y=310 ",
      "mouse_event flags=0x8003 dx=65247 dy=65076 x=239 y=319 ",
      "mouse_event flags=0x8005 dx=65247 dy=65076 x=239 y=319 ",
      "keybd_event vk=0x0D scan=0x01 flags=0x0 ",
      "keybd_event vk=0x0D scan=0x01 flags=0x2 ",
  };
  const std::string log = ReadFileText(host.eventLog);
  size_t at = 0;
  for (const char* line : EXPECTED) {
    // Each search starts where the previous line was found, so the events must appear in this
    // order. The expected lines all differ, so none can match the same place twice.
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nlog:\n" << log;
  }
  // Two presses, two moves and two releases.
  EXPECT_EQ(hostStatus("pen_events"), 6);
  EXPECT_EQ(hostStatus("key_events"), 2);
}

TEST_F(HostSession, ReadsFailWhenTheHostIsKilledMidSession) {
  openAndInit();
  ASSERT_TRUE(FetchFrameHigh(&mirror_, &link_));
  // KillHost also resets the pid, so TearDown only removes the folder and does not expect a clean
  // exit status.
  KillHost(&host);
  uint8_t request[5] = {1, 0, 0, 0, CMD_GET_FRAME_HIGH};
  uint32_t count = 0;
  // The result is not checked: a write to a connection whose peer has just gone may still succeed
  // locally. The read after it is what has to fail, and quickly.
  link_.stream->Write(request, sizeof(request), &count);
  uint8_t length[4];
  const Clock::time_point start = Clock::now();
  EXPECT_LT(link_.stream->Read(length, sizeof(length), &count), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  link_.stream->Release();
  // The stream was released by hand, so the field is cleared to keep link_.close() in TearDown
  // from using it again.
  link_.stream = nullptr;
}

TEST_F(HostSession, AClientThatSaysNothingDoesNotHoldUpTheNext) {
  // This connection stays open without sending a byte while the garbage request and a whole agent
  // session are served beside it.
  const SocketHandle silent = SocketConnect("127.0.0.1", host.port, 1000);
  ASSERT_NE(silent, INVALID_SOCKET_HANDLE);
  const SocketHandle garbage = SocketConnect("127.0.0.1", host.port, 1000);
  ASSERT_NE(garbage, INVALID_SOCKET_HANDLE);
  // The text is 18 bytes long, without the terminating zero. The host must answer with a
  // well-formed header carrying a protocol error rather than just hang up.
  SocketSendAll(garbage, "GET / HTTP/1.0\r\n\r\n", 18);
  uint8_t answer[RAPI_RESPONSE_HEADER_SIZE];
  SocketSetTimeouts(garbage, 2000, 2000);
  ASSERT_TRUE(SocketReceiveAll(garbage, answer, sizeof(answer)));
  int32_t result = 0;
  uint32_t payload = 0;
  ASSERT_EQ(ParseRapiResponseHeader(answer, &result, &payload), RAPI_WIRE_OK);
  EXPECT_EQ(result, RAPI_E_PROTOCOL);
  SocketClose(garbage);

  openAndInit();
  ASSERT_TRUE(FetchFrameHigh(&mirror_, &link_));
  // The silent one is dropped after the request time-out.
  SocketSetTimeouts(silent, 5000, 5000);
  uint8_t byte = 0;
  EXPECT_FALSE(SocketReceiveAll(silent, &byte, 1));
  SocketClose(silent);
}

TEST_F(HostSession, ScreenDumpOnSignalAndAtExit) {
  // With any earlier dump gone, the file read below can only come from the signal.
  std::remove(host.dumpPath.c_str());
  kill(host.pid, SIGUSR1);
  // The log line is awaited before the file is read, so that a half-written dump is not compared.
  ASSERT_TRUE(WaitForText(host.debugLog, "screen dump written", 3000));
  const std::string dump = ReadFileText(host.dumpPath);
  const std::string header = "P6\n240 320\n255\n";
  // The header is 15 bytes and each pixel takes three, which makes 230415 in all.
  ASSERT_EQ(dump.size(), header.size() + 240 * 320 * 3);
  ASSERT_EQ(dump.compare(0, header.size(), header), 0);
  const std::vector<uint16_t> truth = TrueScreen();
  for (size_t i = 0; i < truth.size(); ++i) {
    const auto red = static_cast<uint8_t>(dump[header.size() + 3 * i]);
    // RGB565 keeps five bits of red, so only the top five of the dump's eight are compared: 255 >>
    // 3 and 0xF800 >> 11 are both 31.
    ASSERT_EQ(red >> 3, truth[i] >> 11) << "pixel " << i;
  }
}

}  // namespace
