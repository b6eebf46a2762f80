// Pen and keys through the agent into the simulated shell: the hardware
// button for Notes opens it, and a drag leaves ink there.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "rapi/host_query.h"
#include "tests/integration/host_process.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

constexpr uint8_t VK_LWIN = 0x5B;
constexpr uint8_t VK_APP5 = 0xC5;  // the Notes button

std::vector<uint16_t> trueScreen() {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(RapiFetchTrueScreen(&bytes), 0);
  std::vector<uint16_t> pixels(76800, 0);
  if (bytes.size() != 153600) return pixels;
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = readU16le(&bytes[2 * i]);
  return pixels;
}

// The screen once it has stopped changing (the display renders every 50 ms).
std::vector<uint16_t> settledScreen() {
  std::vector<uint16_t> last = trueScreen();
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    std::vector<uint16_t> now = trueScreen();
    if (now == last) return now;
    last = now;
  }
  return last;
}

void sendPacket(DeviceLink* link, uint8_t code, uint32_t param, uint32_t data) {
  link->sendPacket({code, param, data});
}

void pressKey(DeviceLink* link, uint8_t key) {
  sendPacket(link, CMD_KEY_DOWN, key, 1);
  sendPacket(link, CMD_KEY_UP, key, 1);
}

TEST(HostShell, TheNotesButtonOpensNotesAndADragLeavesInk) {
  HostProcessOptions options;
  options.arguments = {"--fixed-time", "2024-05-01T09:30:00Z"};
  HostProcess host;
  std::string error;
  ASSERT_TRUE(StartHost(options, &host, &error)) << error;
  PointClientAtHost(host);
  DeviceLink link;
  ASSERT_EQ(link.open(), RAPI_S_OK);
  link.sendCode(CMD_INIT);
  const std::vector<uint16_t> today = settledScreen();

  sendPacket(&link, CMD_KEY_DOWN, VK_LWIN, 0x5B);
  pressKey(&link, VK_APP5);
  sendPacket(&link, CMD_KEY_UP, VK_LWIN, 0x5B);
  ASSERT_TRUE(WaitForText(host.eventLog, "keybd_event vk=0x5B scan=0x5B flags=0x2", 2000));
  const std::vector<uint16_t> notes = settledScreen();
  EXPECT_NE(notes, today) << "the Notes button changed nothing";

  sendPacket(&link, CMD_MOUSE_DOWN, 1, PackDevicePoint(40, 150));
  for (int x = 80; x <= 200; x += 40) sendPacket(&link, CMD_MOUSE_MOVE, 1, PackDevicePoint(x, 150));
  sendPacket(&link, CMD_MOUSE_UP, 0, PackDevicePoint(200, 150));
  ASSERT_TRUE(WaitForText(host.eventLog, "mouse_event flags=0x8005 dx=54600 dy=30600 x=200 y=150", 2000));
  const std::vector<uint16_t> inked = settledScreen();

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
  const std::vector<uint16_t> truth = trueScreen();
  for (size_t i = 0; i < truth.size(); ++i) ASSERT_EQ(readU16le(mirror.screenCopy + 2 * i), truth[i]) << i;
  ReleaseFrameMirror(&mirror);
  link.close();
  EXPECT_EQ(StopHost(&host), 0);
}

}  // namespace
