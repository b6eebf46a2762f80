// The library entry and the export: set-up once per library, one worker per
// session, and the export's return once the session is over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_entry.h"
#include "agent/agent_state.h"
#include "protocol/command_packet.h"
#include "tests/unit/agent/agent_fixture.h"
#include "tests/unit/agent/test_screens.h"

namespace {

// outputSize and output start out as neither zero nor null, so the checks in invoke show that the
// export itself writes 0 and nullptr. The first call in a test uses these values up; a later call
// starts from what the earlier one left.
struct Export : AgentFixture {
  DWORD outputSize = 77;
  BYTE garbage = 0;
  BYTE* output = &garbage;

  // Calls the export on this thread; returns how long it took in ms.
  int64_t invoke(IRAPIStream* stream) {
    const auto start = std::chrono::steady_clock::now();
    // S_OK is expected even where the worker could not be started or the display was refused:
    // those failures show in the debug output or a message box, not in the result.
    EXPECT_EQ(Tidewell(3, &garbage, &outputSize, &output, stream), S_OK);
    const auto end = std::chrono::steady_clock::now();
    EXPECT_EQ(outputSize, 0u);
    EXPECT_EQ(output, nullptr);
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  }
};

// All three commands are queued before the export is called, so the worker can run to its end
// without waiting for the viewer.
TEST_F(Export, ReturnsAsSoonAsItsWorkerHasEnded) {
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_QUIT);
  invoke(pair.second);
  // One wait on the worker itself, which returned once the worker had ended; no polling.
  const std::vector<WaitRecord> waits = FakeWaits();
  // An ASSERT, because the next lines index waits[0].
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].milliseconds, INFINITE);
  EXPECT_TRUE(waits[0].threadEnded);
  EXPECT_TRUE(FakeSleeps().empty());
  // Three commands but one reply: CMD_INIT and CMD_QUIT are not answered.
  EXPECT_EQ(replies().size(), 1u);
  EXPECT_TRUE(MemoryStreamReleased(pair.second));
  EXPECT_EQ(LibraryState().running, 0);
  EXPECT_EQ(FakeThreadPriorities(), std::vector<int>{0});
  EXPECT_EQ(FakeThreadsCreated(), 1);
  // The wait ends when the worker is marked as ended, slightly before its thread has really
  // finished; joining settles that before the handles are counted.
  FakeJoinThreads();
  EXPECT_EQ(FakeOpenThreadHandles(), 0);
  EXPECT_TRUE(FakeDebugOutput().empty());
}

// With waits failing at once, the export can learn of the worker's end only from the running flag,
// which it polls with Sleep.
TEST_F(Export, AFailedWaitFallsBackToTheRunningFlag) {
  // Each sleep takes 2% of the time asked for, while the recorded value stays the full one.
  FakeSetSleepScale(2);
  FakeFailWaits(true);
  sendCode(CMD_INIT);
  sendCode(CMD_QUIT);
  invoke(pair.second);
  EXPECT_EQ(LibraryState().running, 0);
  EXPECT_TRUE(MemoryStreamReleased(pair.second));
  // No minimum number of sleeps is required: the worker may have cleared the flag before the first
  // poll, and then the list is empty.
  for (DWORD sleep : FakeSleeps()) EXPECT_EQ(sleep, SESSION_POLL_MS);
  FakeJoinThreads();
  EXPECT_EQ(FakeOpenThreadHandles(), 0);
}

TEST_F(Export, TheSetUpIsDoneOnceAndKeptForLaterSessions) {
  FakeSetSleepScale(2);
  for (int session = 0; session < 3; ++session) {
    MemoryStreamPair next = CreateMemoryStreamPair();
    // A packet is a 4-byte length, low byte first, then the command; the length 1 counts the
    // command byte alone.
    const uint8_t quit[5] = {1, 0, 0, 0, CMD_QUIT};
    next.first->Write(quit, 5, nullptr);
    invoke(next.second);
    EXPECT_TRUE(MemoryStreamReleased(next.second));
  }
  EXPECT_EQ(FakeBeginDrawCalls(), 1);
  EXPECT_EQ(FakeEndDrawCalls(), 1);
  // Exact equality over three sessions: one request for the table, and none for a previous frame,
  // since no session here sends CMD_INIT.
  EXPECT_EQ(FakeAllocationSizes(AllocationKind::Any), std::vector<uint32_t>{COLOR_TABLE_BYTES});
  EXPECT_EQ(LibraryState().frameBuffer, FakeFrameBuffer());
  ASSERT_NE(LibraryState().colorTable, nullptr);
  // 0xFFFF has all the bits of a 5-6-5 pixel set, which is white; the table is indexed by the
  // pixel value and gives 15 for it.
  EXPECT_EQ(LibraryState().colorTable[0xFFFF], 15);
  EXPECT_EQ(FakeThreadsCreated(), 3);
}

TEST_F(Export, AWorkerThatCannotBeStartedIsReportedAndTheExportReturnsAtOnce) {
  FakeFailCreateThread(true);
  const int64_t ms = invoke(pair.second);
  // A generous bound, yet far below what an export waiting for a worker that does not exist would
  // take.
  EXPECT_LT(ms, 200);
  EXPECT_TRUE(FakeSleeps().empty());
  const std::vector<MessageBoxRecord> boxes = FakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].text, L"Could not create thread");
  EXPECT_EQ(boxes[0].caption, L"WOW");
  EXPECT_EQ(boxes[0].type, MB_OK);
  EXPECT_EQ(FakeDebugOutput(),
            std::vector<std::wstring>{L"ERROR: could not create ReceiveThread...\n"});
  // No worker exists to release the stream here, so it must have been released on the export's own
  // path.
  EXPECT_TRUE(MemoryStreamReleased(pair.second));
  EXPECT_EQ(LibraryState().running, 0);
  // The library stays set up for the next invocation.
  EXPECT_NE(LibraryState().colorTable, nullptr);
}

TEST_F(Export, AFailedSetUpIsRetriedByTheNextSession) {
  FakeSetSleepScale(2);
  FakeFailBeginDraw(true);
  // Any kind, this size, skip none, fail once: the first request for the table fails and the next
  // succeeds, so this fault needs no switching off before the second session, unlike the one in
  // GXBeginDraw.
  FakeFailAllocations({AllocationKind::Any, COLOR_TABLE_BYTES, 0, 1});
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_GET_FRAME_LOW);
  sendCode(CMD_QUIT);
  invoke(pair.second);
  EXPECT_EQ(LibraryState().frameBuffer, nullptr);
  EXPECT_EQ(LibraryState().colorTable, nullptr);
  // Without a frame buffer and a table, requests are still answered, with a length of 16 each.
  // This loop would also pass with no replies at all, so the count below is needed as well.
  for (const FrameReply& reply : replies()) EXPECT_EQ(reply.length, 16u);
  EXPECT_EQ(replies().size(), 2u);

  FakeFailBeginDraw(false);
  MemoryStreamPair next = CreateMemoryStreamPair();
  const uint8_t quit[5] = {1, 0, 0, 0, CMD_QUIT};
  next.first->Write(quit, 5, nullptr);
  invoke(next.second);
  EXPECT_EQ(LibraryState().frameBuffer, FakeFrameBuffer());
  EXPECT_NE(LibraryState().colorTable, nullptr);
  // One failed call in the first session and one good call in the second: the commands in between
  // did not try again.
  EXPECT_EQ(FakeBeginDrawCalls(), 2);
}

TEST_F(Export, ManySessionsEndingEitherWayLeaveNothingBehind) {
  FakeSetSleepScale(1);
  FakeFillScreen(0x1234);
  for (int session = 0; session < 12; ++session) {
    MemoryStreamPair next = CreateMemoryStreamPair();
    // Three packets in one write, so the worker has to split them by their lengths.
    const uint8_t commands[] = {1, 0, 0, 0, CMD_INIT, 1, 0, 0, 0, CMD_GET_FRAME_HIGH,
                                1, 0, 0, 0, CMD_GET_FRAME_LOW};
    next.first->Write(commands, sizeof commands, nullptr);
    // Half the sessions end by a broken stream, which keeps the previous
    // frame for the next CMD_INIT; the others by CMD_QUIT, which frees it.
    const bool broken = session % 2 == 0;
    if (broken) {
      next.first->Release();
    } else {
      const uint8_t quit[5] = {1, 0, 0, 0, CMD_QUIT};
      next.first->Write(quit, 5, nullptr);
    }
    invoke(next.second);
    // Joined before the count, so that nothing a worker still does can change it.
    FakeJoinThreads();
    // The colour table stays for the life of the library and makes up the 1; after a broken stream
    // the kept previous frame makes it 2. Any leak would raise the number from session to session.
    EXPECT_EQ(FakeLiveAllocations(AllocationKind::Any), broken ? 2 : 1) << "session " << session;
  }
  EXPECT_EQ(FakeOpenThreadHandles(), 0);
  // A block freed twice, or through the call of the other allocation kind, would count here.
  EXPECT_EQ(FakeBadReleases(), 0);
}

TEST_F(Export, ASecondSessionWhileOneRunsIsRefusedAtOnceAndTheFirstGoesOn) {
  FakeSetSleepScale(2);
  sendCode(CMD_INIT);
  // No CMD_QUIT has been sent yet, so this call stays blocked on its worker while the second
  // session is tried.
  std::thread first([this] { invoke(pair.second); });
  while (FakeThreadsCreated() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  MemoryStreamPair second = CreateMemoryStreamPair();
  const auto start = std::chrono::steady_clock::now();
  outputSize = 77;
  EXPECT_EQ(Tidewell(0, nullptr, &outputSize, &output, second.second), AGENT_E_BUSY);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(outputSize, 0u);
  // A refused stream is released too; the caller does not have to do it.
  EXPECT_TRUE(MemoryStreamReleased(second.second));
  EXPECT_EQ(FakeDebugOutput(), std::vector<std::wstring>{L"ERROR: a session is already running...\n"});
  EXPECT_EQ(FakeThreadsCreated(), 1);
  // The refusal must leave the flag alone, as it belongs to the first session.
  EXPECT_EQ(LibraryState().running, 1);

  // The first session still has its previous frame and answers.
  sendCode(CMD_GET_FRAME_HIGH);
  // Has to come before the join: the export waits for its worker without a time limit, so the join
  // would not return otherwise.
  sendCode(CMD_QUIT);
  first.join();
  EXPECT_EQ(replies().size(), 1u);
  EXPECT_EQ(LibraryState().running, 0);
  second.first->Release();
}

TEST(LibraryEntry, OpensAndClosesTheDisplayAndAlwaysSaysTrue) {
  // This test has no fixture, so it clears the call counts itself.
  FakePlatformReset();
  EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(FakeOpenDisplayCalls(), 1);
  EXPECT_EQ(DllMain(nullptr, 2, nullptr), TRUE);  // thread attach
  EXPECT_EQ(DllMain(nullptr, 3, nullptr), TRUE);  // thread detach
  EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
  // Still one call: the thread notifications neither open nor close the display.
  EXPECT_EQ(FakeOpenDisplayCalls(), 1);
  EXPECT_EQ(FakeCloseDisplayCalls(), 1);
}

}  // namespace

// The display's report decides how the frame buffer is read: every layout
// that addresses a 240 x 320 5-6-5 panel, whatever its orientation, sign or
// padding, gives the screen exactly; any other ends the session before a
// worker starts, with a debug line that says why.
TEST_F(Export, ThePanelIsReadWithTheStepsTheDisplayReports) {
  // The panel's values are width, height, the byte step to the next pixel on the right, the byte
  // step to the next one down, bits per pixel and format flags.
  struct Case {
    const char* name;
    GXDisplayProperties panel;
    const wchar_t* refusal;  // null: the screen comes through
  };
  const wchar_t* const SIZE = L"ERROR: the display is not 240 x 320 pixels...\n";
  const wchar_t* const FORMAT = L"ERROR: the display is not 16-bit 5-6-5 colour...\n";
  const wchar_t* const STEPS = L"ERROR: the display's pixel steps do not address a 240 x 320 panel...\n";
  // A row of 240 pixels takes 480 bytes, so a step down of 480 just fits, 512 leaves padding and
  // 256 overlaps. A column takes 320 * 2 = 640 bytes, so 600 overlaps and -704 is padded by 64.
  // With steps of 4 and 960 neither is the 2 bytes of one pixel. INT32_MIN has no positive
  // counterpart in 32 bits.
  const Case cases[] = {
      {"handheld", {240, 320, 640, -2, 16, kfDirect | kfDirect565}, nullptr},
      {"rows as lines", {240, 320, 2, 480, 16, kfDirect565}, nullptr},
      {"rows of 512 bytes", {240, 320, 2, 512, 16, kfDirect565}, nullptr},
      {"rows upwards, right to left", {240, 320, -2, -512, 16, kfDirect565}, nullptr},
      {"columns downwards", {240, 320, 640, 2, 16, kfDirect565}, nullptr},
      {"columns right to left, padded", {240, 320, -704, -2, 16, kfDirect565}, nullptr},
      {"landscape", {320, 240, 2, 640, 16, kfDirect565}, SIZE},
      {"smaller", {240, 240, 640, -2, 16, kfDirect565}, SIZE},
      {"5-5-5", {240, 320, 640, -2, 16, kfDirect | 0x40}, FORMAT},
      {"8-bit", {240, 320, 1, 240, 8, kfDirect565}, FORMAT},
      {"lines overlap", {240, 320, 2, 256, 16, kfDirect565}, STEPS},
      {"columns overlap", {240, 320, 600, -2, 16, kfDirect565}, STEPS},
      {"no pixel step", {240, 320, 4, 960, 16, kfDirect565}, STEPS},
      {"odd pitch", {240, 320, 2, 481, 16, kfDirect565}, STEPS},
      {"both steps zero", {240, 320, 0, 0, 16, kfDirect565}, STEPS},
      {"most negative step", {240, 320, 2, INT32_MIN, 16, kfDirect565}, STEPS},
  };
  const Screen screen = UiScreen(5);
  const std::vector<uint8_t> expected = ScreenBytes(screen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The library keeps its set-up between sessions, so without a reset one layout's frame buffer
    // and table would serve the next case.
    ResetAgentState();
    FakePlatformReset();
    FakeSetSleepScale(2);
    // Comes before the screen is loaded, because loading places the pixels by the steps in force
    // at that time.
    FakeSetPanelLayout(c.panel);
    FakeLoadScreen(screen.data());
    pair = CreateMemoryStreamPair();
    sendCode(CMD_INIT);
    sendCode(CMD_GET_FRAME_HIGH);
    closeViewerEnd();  // keeps the previous frame for inspection
    invoke(pair.second);
    FakeJoinThreads();
    EXPECT_TRUE(MemoryStreamReleased(pair.second));
    EXPECT_EQ(LibraryState().running, 0);
    // The display is asked once in each case, refused or not.
    EXPECT_EQ(FakePropertyQueries(), 1);
    if (c.refusal != nullptr) {
      EXPECT_EQ(FakeDebugOutput(), std::vector<std::wstring>{c.refusal});
      EXPECT_EQ(FakeThreadsCreated(), 0);
      EXPECT_EQ(FakeBeginDrawCalls(), 0);
      EXPECT_TRUE(replies().empty());
      // A refused session has no frame to compare.
      continue;
    }
    // The viewer's end went away after the request.
    EXPECT_EQ(FakeDebugOutput(), std::vector<std::wstring>{L"ERROR: read size failed...\n"});
    ASSERT_EQ(replies().size(), 1u);
    ASSERT_NE(LibraryState().previousFrame, nullptr);
    EXPECT_EQ(std::memcmp(LibraryState().previousFrame, expected.data(), SCREEN_BYTES), 0);
  }
}
