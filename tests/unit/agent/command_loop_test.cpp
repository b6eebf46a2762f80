// The worker's command loop: framing, input injection, odd lengths and codes,
// and how a session ends.
#include <gtest/gtest.h>

#include <thread>

#include "agent/agent_state.h"
#include "agent/receive_thread.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "tests/unit/agent/agent_fixture.h"

namespace {

using CommandLoop = AgentFixture;

// Takes scaled coordinates, not pixels: x times 273 and y times 204, so (10, 20) becomes (2730,
// 4080). Fields not set here keep InjectedEvent's defaults, and sameEvent compares those too.
InjectedEvent mouse(DWORD flags, DWORD dx, DWORD dy) {
  InjectedEvent e;
  e.kind = InjectedEvent::Mouse;
  e.flags = flags;
  e.dx = dx;
  e.dy = dy;
  return e;
}

InjectedEvent key(BYTE virtualKey, BYTE scanCode, DWORD flags) {
  InjectedEvent e;
  e.kind = InjectedEvent::Key;
  e.flags = flags;
  e.virtualKey = virtualKey;
  e.scanCode = scanCode;
  return e;
}

bool sameEvent(const InjectedEvent& a, const InjectedEvent& b) {
  return a.kind == b.kind && a.flags == b.flags && a.dx == b.dx && a.dy == b.dy &&
         a.data == b.data && a.virtualKey == b.virtualKey && a.scanCode == b.scanCode &&
         a.extraInfo == b.extraInfo;
}

// Order counts as well as content. The size check must stop the function before the loop indexes
// expected, but it leaves only this helper: the calling test goes on.
void expectEvents(const std::vector<InjectedEvent>& expected) {
  const std::vector<InjectedEvent> got = FakeInjectedEvents();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(sameEvent(got[i], expected[i]))
        << "event " << i << ": flags 0x" << std::hex << got[i].flags << std::dec << " at ("
        << got[i].dx << ", " << got[i].dy << ") key " << int(got[i].virtualKey) << "/"
        << int(got[i].scanCode);
  }
}

TEST_F(CommandLoop, PenAndKeyCommandsInjectTheirEvents) {
  // Points off the 240 x 320 screen are expected at its nearest edge: x = 300 gives 239 * 273 =
  // 65247, where keeping only the low byte would give column 44. For keys only the low byte of
  // each field counts, so 0x125B arrives as 0x5B.
  struct Case {
    const char* what;
    uint8_t code;
    uint32_t param;
    uint32_t data;
    std::vector<InjectedEvent> expected;
  } cases[] = {
      {"double click at (10, 20)", CMD_DOUBLE_CLICK, 1, PackDevicePoint(10, 20),
       {mouse(0x8003, 2730, 4080), mouse(0x8005, 2730, 4080), mouse(0x8003, 2730, 4080),
        mouse(0x8005, 2730, 4080)}},
      {"move at (0, 0) is a left-down", CMD_MOUSE_MOVE, 1, PackDevicePoint(0, 0),
       {mouse(0x8003, 0, 0)}},
      {"down at the last pixel", CMD_MOUSE_DOWN, 1, PackDevicePoint(239, 319),
       {mouse(0x8003, 65247, 65076)}},
      {"up at (100, 300)", CMD_MOUSE_UP, 1, PackDevicePoint(100, 300),
       {mouse(0x8005, 27300, 61200)}},
      {"key down", CMD_KEY_DOWN, 0x0D, 1, {key(0x0D, 1, 0)}},
      {"key up", CMD_KEY_UP, 0x0D, 1, {key(0x0D, 1, KEYEVENTF_KEYUP)}},
      {"key bytes beyond the low ones are not used", CMD_KEY_DOWN, 0x125B, 0x00410001,
       {key(0x5B, 1, 0)}},
      {"a point just left of and above the screen", CMD_MOUSE_DOWN, 1, PackDevicePoint(-3, -1),
       {mouse(0x8003, 0, 0)}},
      {"x = 300 stays at the right edge, not at 300 mod 256", CMD_MOUSE_DOWN, 1,
       PackDevicePoint(300, 10), {mouse(0x8003, 239 * 273, 10 * 204)}},
      {"far points are clamped", CMD_MOUSE_UP, 1, PackDevicePoint(30000, 5000),
       {mouse(0x8005, 239 * 273, 319 * 204)}},
      {"the most negative point", CMD_MOUSE_MOVE, 1, PackDevicePoint(-32768, -32768),
       {mouse(0x8003, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own stream pair and an empty event list, since the previous run ended
    // its session. The calls balance with the SetUp and TearDown that the test framework makes
    // around the whole test.
    TearDown();
    SetUp();
    sendPacket(c.code, c.param, c.data);
    sendCode(CMD_QUIT);
    runWorker();
    expectEvents(c.expected);
  }
}

TEST_F(CommandLoop, UnknownCodesAreIgnoredAndTheNextCommandRead) {
  sendCode(0);
  sendCode(12);
  sendCode(200);
  // A full packet with an unknown code: its whole body must be consumed, or the pen command after
  // it would be read out of step.
  sendPacket(200, 0, 0);
  sendPen(CMD_MOUSE_DOWN, 1, 2);
  sendCode(CMD_QUIT);
  runWorker();
  expectEvents({mouse(0x8003, 273, 408)});
  EXPECT_TRUE(FakeDebugOutput().empty());
  EXPECT_TRUE(replies().empty());
}

TEST_F(CommandLoop, OddLengthsAreReadInStepAndShortBodiesIgnored) {
  sendPen(CMD_MOUSE_DOWN, 10, 20);           // leaves its bytes in the command buffer
  sendBody({});                              // length 0: nothing to read
  sendBody({CMD_MOUSE_UP, 0});               // length 2: too short for a pen command
  // Completed with the 0 left in the buffer by the first command, this would be a pen-up at (5,
  // 6). No such event is in the expected list.
  std::vector<uint8_t> eight = {CMD_MOUSE_UP, 1, 0, 0, 0, 5, 0, 6};
  sendBody(eight);                           // length 8: would need a stale ninth byte
  std::vector<uint8_t> ten = {CMD_MOUSE_UP, 1, 0, 0, 0, 7, 0, 8, 0, 0xEE};
  sendBody(ten);                             // length 10: holds the packet, acted on
  std::vector<uint8_t> long33(33, CMD_MOUSE_DOWN);
  sendBody(long33);                          // over the buffer: dropped
  // Filled with CMD_QUIT, so acting on its first byte would end the session and lose the final
  // move at (3, 4).
  std::vector<uint8_t> long100(100, CMD_QUIT);
  sendBody(long100);                         // over the buffer: dropped, stream kept in step
  sendBody({CMD_GET_FRAME_HIGH, 0});         // length 2: a frame request needs only its code
  sendPen(CMD_MOUSE_MOVE, 3, 4);
  sendCode(CMD_QUIT);
  runWorker();
  expectEvents({mouse(0x8003, 2730, 4080), mouse(0x8005, 7 * 273, 8 * 204),
                mouse(0x8003, 3 * 273, 4 * 204)});
  ASSERT_EQ(replies().size(), 1u);  // answered, as unchanged: there is no previous frame yet
  EXPECT_TRUE(FakeDebugOutput().empty());
}

TEST_F(CommandLoop, AHugeLengthIsReadThroughUntilThePeerCloses) {
  uint8_t prefix[4];
  // The prefix promises 4294967295 bytes and only 1000 follow. They are all CMD_QUIT, so taking
  // one as a command would end the session without the expected error text.
  writeU32le(prefix, 0xFFFFFFFFu);
  pair.first->Write(prefix, 4, nullptr);
  std::vector<uint8_t> some(1000, CMD_QUIT);
  pair.first->Write(some.data(), static_cast<uint32_t>(some.size()), nullptr);
  // Closed before the worker starts, because both ends are driven from this thread: a read short
  // of bytes then fails instead of blocking for ever.
  closeViewerEnd();
  runWorker();
  EXPECT_EQ(FakeDebugOutput(), std::vector<std::wstring>{L"ERROR: read data failed...\n"});
  EXPECT_TRUE(MemoryStreamReleased(pair.second));
  EXPECT_EQ(LibraryState().running, 0);
}

TEST_F(CommandLoop, BrokenReadsEndTheSessionWithTheirTexts) {
  // The text tells which read failed. Two bytes cannot fill the four-byte prefix; in the last case
  // the prefix is complete and announces 9 bytes, of which 3 arrive.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytesBeforeTheBreak;
    std::wstring text;
  } cases[] = {
      {"waiting for the length", {}, L"ERROR: read size failed...\n"},
      {"half a length", {9, 0}, L"ERROR: read size failed...\n"},
      {"half a body", {9, 0, 0, 0, CMD_MOUSE_DOWN, 1, 2}, L"ERROR: read data failed...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Gives the session a previous frame, which the last check of the loop needs.
    sendCode(CMD_INIT);
    if (!c.bytesBeforeTheBreak.empty()) {
      pair.first->Write(c.bytesBeforeTheBreak.data(),
                        static_cast<uint32_t>(c.bytesBeforeTheBreak.size()), nullptr);
    }
    closeViewerEnd();
    runWorker();
    EXPECT_EQ(FakeDebugOutput(), std::vector<std::wstring>{c.text});
    EXPECT_TRUE(MemoryStreamReleased(pair.second));
    EXPECT_EQ(LibraryState().running, 0);
    EXPECT_TRUE(FakeInjectedEvents().empty());
    // The session ended without CMD_QUIT, so its previous frame stays for the next one.
    EXPECT_NE(LibraryState().previousFrame, nullptr);
  }
}

TEST_F(CommandLoop, BreakingTheStreamWhileTheWorkerWaitsEndsIt) {
  // Set by hand because the worker runs on its own thread here, without runWorker.
  LibraryState().running = 1;
  std::thread worker([this] { ReceiveThread(pair.second); });
  // The break may come before or after the worker starts to wait. Both orders end alike, since the
  // flag stays set and a read tests it before it sleeps.
  BreakMemoryStreamPair(pair.first);
  // Joining first means the checks below read the library state after the worker has finished with
  // it.
  worker.join();
  EXPECT_EQ(FakeDebugOutput(), std::vector<std::wstring>{L"ERROR: read size failed...\n"});
  EXPECT_EQ(LibraryState().running, 0);
}

TEST_F(CommandLoop, QuitReleasesTheFrameAndTheStreamAndReadsNothingMore) {
  sendCode(CMD_INIT);
  sendCode(CMD_QUIT);
  // Would inject a pen-down if the worker read on past CMD_QUIT, so the empty event list shows
  // that it stopped.
  sendPen(CMD_MOUSE_DOWN, 1, 1);  // never read
  runWorker();
  EXPECT_TRUE(FakeInjectedEvents().empty());
  // Unlike a broken stream, which leaves the previous frame in place, CMD_QUIT frees it.
  EXPECT_EQ(LibraryState().previousFrame, nullptr);
  EXPECT_EQ(FakeLiveAllocations(AllocationKind::Any), 0);
  EXPECT_TRUE(MemoryStreamReleased(pair.second));
  EXPECT_EQ(LibraryState().running, 0);
  EXPECT_TRUE(FakeDebugOutput().empty());
}

TEST_F(CommandLoop, ANullStreamIsReported) {
  // Set beforehand so that the last check sees the worker clear it even when it has no stream to
  // read.
  LibraryState().running = 1;
  EXPECT_EQ(ReceiveThread(nullptr), 0u);
  EXPECT_EQ(FakeDebugOutput(),
            std::vector<std::wstring>{L"ERROR: invalid parameter to ReceiveThread\n"});
  EXPECT_EQ(LibraryState().running, 0);
}

TEST_F(CommandLoop, AWorkerStartedAfterTheSessionEndedOnlyReleasesItsStream) {
  // A command is left waiting on purpose: with no event injected, the worker cannot have acted on
  // it.
  sendPen(CMD_MOUSE_DOWN, 1, 1);
  LibraryState().running = 0;
  // Called directly, since runWorker would set running back to 1.
  EXPECT_EQ(ReceiveThread(pair.second), 0u);
  EXPECT_TRUE(MemoryStreamReleased(pair.second));
  EXPECT_TRUE(FakeInjectedEvents().empty());
}

}  // namespace
