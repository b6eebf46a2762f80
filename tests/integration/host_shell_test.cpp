// Pen and keys through the agent into the simulated shell: the hardware
// button for Notes opens it, and a drag leaves ink there, which the frame
// schedule brings to the viewer's copy soon after the pen went down.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "rapi/host_query.h"
#include "tests/integration/host_fixture.h"
#include "tests/integration/host_process.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"
#include "viewer/core/frame_schedule.h"

namespace {

constexpr uint8_t VK_LWIN = 0x5B;
constexpr uint8_t VK_APP5 = 0xC5;  // the Notes button



void sendPacket(DeviceLink* link, uint8_t code, uint32_t param, uint32_t data) {
  link->sendPacket({code, param, data});
}

void pressKey(DeviceLink* link, uint8_t key) {
  sendPacket(link, CMD_KEY_DOWN, key, 1);
  sendPacket(link, CMD_KEY_UP, key, 1);
}

// A host at a fixed time and a session with it, on the home screen.
struct HostShell : HostTest {
  DeviceLink link;

  void SetUp() override {
    startHost({"--fixed-time", "2024-05-01T09:30:00Z"});
    ASSERT_EQ(link.open(), RAPI_S_OK);
    link.sendCode(CMD_INIT);
  }

  // Presses the Notes button; the screen once Notes shows.
  std::vector<uint16_t> openNotes() {
    sendPacket(&link, CMD_KEY_DOWN, VK_LWIN, 0x5B);
    pressKey(&link, VK_APP5);
    sendPacket(&link, CMD_KEY_UP, VK_LWIN, 0x5B);
    EXPECT_TRUE(WaitForText(host.eventLog, "keybd_event vk=0x5B scan=0x5B flags=0x2", 2000));
    return SettledTrueScreen();
  }
};

TEST_F(HostShell, TheNotesButtonOpensNotesAndADragLeavesInk) {
  const std::vector<uint16_t> today = SettledTrueScreen();
  const std::vector<uint16_t> notes = openNotes();
  EXPECT_NE(notes, today) << "the Notes button changed nothing";

  sendPacket(&link, CMD_MOUSE_DOWN, 1, PackDevicePoint(40, 150));
  for (int x = 80; x <= 200; x += 40) sendPacket(&link, CMD_MOUSE_MOVE, 1, PackDevicePoint(x, 150));
  sendPacket(&link, CMD_MOUSE_UP, 0, PackDevicePoint(200, 150));
  ASSERT_TRUE(WaitForText(host.eventLog, "mouse_event flags=0x8005 dx=54600 dy=30600 x=200 y=150", 2000));
  const std::vector<uint16_t> inked = SettledTrueScreen();

  // Ink along the whole stroke, between the points too, and nowhere far from it.
  for (int x = 45; x <= 195; x += 10) {
    EXPECT_NE(inked[150 * 240 + x], notes[150 * 240 + x]) << "no ink at " << x << ",150";
  }
  for (int y = 170; y < 260; y += 10) {
    EXPECT_EQ(inked[y * 240 + 120], notes[y * 240 + 120]) << "ink far from the stroke at 120," << y;
  }

  // And the viewer's side sees exactly that.
  FrameMirror mirror;
  ASSERT_EQ(CreateFrameMirror(&mirror), 1);
  ASSERT_TRUE(FetchFrameHigh(&mirror, &link));
  const std::vector<uint16_t> truth = TrueScreen();
  for (size_t i = 0; i < truth.size(); ++i) ASSERT_EQ(readU16le(mirror.screenCopy + 2 * i), truth[i]) << i;
  ReleaseFrameMirror(&mirror);
  link.close();
  stopHost();
}

uint32_t nowMs() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Requests frames as the schedule says until the copy shows ink at (x, y),
// at most `limit` of them; returns how many went out.
int32_t requestsUntilInk(FrameSchedule* schedule, FrameMirror* mirror, DeviceLink* link,
                         uint16_t paper, int32_t x, int32_t y, int32_t limit) {
  // Nothing due for 5 s counts as never: the test waits no longer.
  int32_t pauses = 0;
  for (int32_t sent = 0; sent < limit;) {
    const uint32_t wait = FrameScheduleWait(*schedule, nowMs());
    if (wait == FRAME_WAIT_NONE) return limit;
    if (wait > 0) {
      if (++pauses > 100) return limit;
      std::this_thread::sleep_for(std::chrono::milliseconds(wait > 50 ? 50 : wait));
      continue;
    }
    FrameScheduleSent(schedule, nowMs());
    const bool changed = FetchFrameHigh(mirror, link);
    FrameScheduleReplied(schedule, nowMs(), changed);
    ++sent;
    if (readU16le(mirror->screenCopy + 2 * (y * 240 + x)) != paper) return sent;
  }
  return limit;
}

TEST_F(HostShell, AStrokesInkReachesTheCopyAfterAFewRequestsWhereTheTimerAloneSendsNone) {
  const std::vector<uint16_t> notes = openNotes();
  FrameMirror mirror;
  ASSERT_EQ(CreateFrameMirror(&mirror), 1);
  ASSERT_EQ(FetchSettledScreen(mirror, link, ColorMode::High).outcome, SCREEN_SETTLED);

  // A still period of an hour: the timer alone would ask for nothing more.
  FrameSchedule schedule;
  schedule.idleIntervalMs = 3600000;
  FrameScheduleStart(&schedule, nowMs());
  FrameScheduleSent(&schedule, nowMs());
  FrameScheduleReplied(&schedule, nowMs(), false);
  EXPECT_GT(FrameScheduleWait(schedule, nowMs()), 60000u);

  const uint16_t paper = notes[150 * 240 + 60];
  sendPacket(&link, CMD_MOUSE_DOWN, 1, PackDevicePoint(60, 150));
  FrameScheduleInput(&schedule, nowMs());
  const int32_t afterDown = requestsUntilInk(&schedule, &mirror, &link, paper, 60, 150, 20);
  EXPECT_LE(afterDown, 3) << "pen-down ink";
  sendPacket(&link, CMD_MOUSE_MOVE, 1, PackDevicePoint(120, 150));
  FrameScheduleInput(&schedule, nowMs());
  const int32_t afterMove = requestsUntilInk(&schedule, &mirror, &link, paper, 100, 150, 20);
  EXPECT_LE(afterMove, 3) << "the stroke's ink";
  sendPacket(&link, CMD_MOUSE_UP, 0, PackDevicePoint(120, 150));
  FrameScheduleInput(&schedule, nowMs());
  ReleaseFrameMirror(&mirror);
  link.close();
  stopHost();
}

}  // namespace
