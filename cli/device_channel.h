#pragma once
// What an action needs of the handheld: send one 9-byte command, and see the
// current screen. Actions (tap, key, type, screenshot, expect, play, ...) are
// written against this alone, so that they run the same over the CLI's own
// session (DirectChannel) and through a gateway that holds the session.
//
// One thread: the action runner's. Every method returns 0, or the exit status
// to end with (EXIT_FAILED, EXIT_LINK_LOST); the implementation has then
// printed why, as "kestrane-cli: ACTION: ..." on stderr.
#include <cstdint>
#include <vector>

#include "protocol/command_packet.h"
#include "protocol/limits.h"

// How often expect and wait-still ask for a frame while the screen is still:
// the viewer's 200 ms would make them slow to notice, a busy loop would load
// the handheld.
constexpr uint32_t STILL_POLL_MS = 50;

struct DeviceChannel {
  virtual ~DeviceChannel() = default;
  // Sends one command packet (pen, key, reset...). 0, or the exit status to end with.
  virtual int32_t sendPacket(const CommandPacket& packet) = 0;
  // The handheld's current screen in `mode` as the mirror holds it once it is complete:
  // High: 240x320 RGB565 (153 600 bytes), Low: 4-bit indices (38 400 bytes). 0, or an exit status.
  virtual int32_t fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) = 0;
  // One frame poll (for watch/expect/wait-still): whether the screen changed since the last
  // call, and the reply's byte count. 0, or an exit status.
  virtual int32_t pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) = 0;
  // Milliseconds until the next poll is due: soon after input, STILL_POLL_MS
  // while the screen is still. A gateway paces its own requests to the
  // handheld, so a poll through it may always come after STILL_POLL_MS.
  virtual uint32_t pollWaitMs() { return STILL_POLL_MS; }
};
