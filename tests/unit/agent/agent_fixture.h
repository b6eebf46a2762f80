#pragma once
// The agent's tests: a fresh library state and platform for every test, a
// connected in-memory stream whose viewer end the test scripts, and readers
// for what the agent wrote back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "agent/agent_state.h"
#include "protocol/frame_update.h"
#include "tests/support/memory_stream.h"
#include "tests/unit/agent/fake_platform.h"

struct FrameReply {
  uint32_t length = 0;
  FrameUpdateHeader header;
  std::vector<uint8_t> payload;
};

struct AgentFixture : ::testing::Test {
  MemoryStreamPair pair;  // first: the viewer's end; second: the agent's

  void SetUp() override;
  void TearDown() override;

  // Messages from the viewer's end: the length prefix and the body.
  void sendBody(const std::vector<uint8_t>& body);
  void sendCode(uint8_t code);
  void sendPacket(uint8_t code, uint32_t param, uint32_t data);
  void sendPen(uint8_t code, int32_t x, int32_t y);
  void closeViewerEnd();

  // Runs the worker on this thread over what has been scripted; the script
  // must end the session (CMD_QUIT or closeViewerEnd()).
  void runWorker();

  // The library set up as by the first export call.
  void setUpLibrary();

  std::vector<FrameReply> replies() const;
};

// The bytes of 240 x 320 RGB565 pixels as the agent keeps them (low byte first).
std::vector<uint8_t> ScreenBytes(const std::vector<uint16_t>& pixels);
