/*
 * Drives the agent through repeated frame requests on the fake platform, so that callers can time
 * single requests or collect the replies. Preparing a rig resets the agent, renders four raw panel
 * images and spends one warm-up request on the first. Callers then alternate RunFrameRequest with
 * AdvanceFrameRig, which loads the next image, and finish with ReleaseFrameRig. The library state
 * and the fake frame buffer are shared by all rigs, so only one rig can be in use at a time.
 */
#include "bench/frame_scenarios.h"

#include <cstring>

#include "agent/agent_state.h"
#include "agent/receive_thread.h"
#include "agent/screen_encoder.h"
#include "protocol/command_packet.h"
#include "tests/unit/agent/fake_platform.h"
#include "tests/unit/agent/test_screens.h"

namespace {

// The panel begins 638 bytes below pixel (0, 0).
constexpr uint32_t PANEL_START = 638;

// Leaves the screen in the fake frame buffer, so the caller must load the panel it wants
// afterwards.
std::vector<uint8_t> panelOf(const Screen& screen) {
  FakeLoadScreen(screen.data());
  const uint8_t* panel = FakeFrameBuffer() - PANEL_START;
  return std::vector<uint8_t>(panel, panel + SCREEN_BYTES);
}

void loadPanel(const std::vector<uint8_t>& panel) {
  std::memcpy(FakeFrameBuffer() - PANEL_START, panel.data(), SCREEN_BYTES);
}

struct ScenarioName {
  FrameScenario scenario;
  const char* name;
};
constexpr ScenarioName NAMES[] = {{FrameScenario::Unchanged, "unchanged"},
                                  {FrameScenario::Clock, "clock"},
                                  {FrameScenario::UiChange, "ui"},
                                  {FrameScenario::Noise, "noise"}};

}  // namespace

bool ParseFrameScenario(const std::string& name, FrameScenario* scenario) {
  for (const ScenarioName& entry : NAMES) {
    if (name == entry.name) {
      *scenario = entry.scenario;
      return true;
    }
  }
  return false;
}

const char* FrameScenarioName(FrameScenario scenario) {
  for (const ScenarioName& entry : NAMES) {
    if (entry.scenario == scenario) return entry.name;
  }
  return "?";
}

int32_t PLATFORM_CALL SinkStream::Write(const void* buffer, uint32_t count, uint32_t* countWritten) {
  if (countWritten != nullptr) *countWritten = count;
  // A reply is three writes: length, header, payload.
  if (keepReply) {
    // writes % 3 is 0 for the length, 1 for the header and 2 for the payload, so the header starts
    // a new body and the length is never kept.
    if (writes % 3 == 1) reply.clear();
    if (writes % 3 != 0) {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      reply.insert(reply.end(), bytes, bytes + count);
    }
  }
  // Counted even when nothing is kept: keepReply is switched on after the warm-up, and the phase
  // must be right by then.
  ++writes;
  return STREAM_OK;
}

void PrepareFrameRig(FrameRig* rig, FrameScenario scenario, ColorMode mode) {
  ResetAgentState();
  FakePlatformReset();
  SetUpAgentLibrary();
  rig->scenario = scenario;
  rig->mode = mode;
  rig->step = 0;
  rig->panels.clear();
  for (uint32_t i = 0; i < 4; ++i) {
    switch (scenario) {
      case FrameScenario::Unchanged: rig->panels.push_back(panelOf(UiScreen(1))); break;
      case FrameScenario::Clock: rig->panels.push_back(panelOf(ClockScreen(600 + i))); break;
      case FrameScenario::UiChange: rig->panels.push_back(panelOf(UiScreen(i))); break;
      case FrameScenario::Noise: rig->panels.push_back(panelOf(NoiseScreen(i))); break;
    }
  }
  const uint8_t init = CMD_INIT;
  CarryOutCommand(&rig->stream, &init, 1);
  loadPanel(rig->panels[0]);
  RunFrameRequest(rig);
  // Leaves step at 1, so a clock run warms up on 600 and then measures 601, 602, 603, 600 and so
  // on.
  AdvanceFrameRig(rig);
}

void AdvanceFrameRig(FrameRig* rig) {
  ++rig->step;
  loadPanel(rig->panels[rig->step % rig->panels.size()]);
  if (rig->scenario == FrameScenario::UiChange) {
    std::memset(LibraryState().previousFrame, 0, SCREEN_BYTES);
  }
}

void RunFrameRequest(FrameRig* rig) { SendFrameUpdate(&rig->stream, rig->mode); }

void ReleaseFrameRig(FrameRig* rig) {
  ResetAgentState();
  FakePlatformReset();
  rig->panels.clear();
}

std::vector<std::vector<uint8_t>> CaptureReplies(FrameScenario scenario, ColorMode mode,
                                                 uint32_t count) {
  FrameRig rig;
  PrepareFrameRig(&rig, scenario, mode);
  // Set after the warm-up, whose reply is therefore not among those returned.
  rig.stream.keepReply = true;
  std::vector<std::vector<uint8_t>> replies;
  for (uint32_t i = 0; i < count; ++i) {
    RunFrameRequest(&rig);
    replies.push_back(rig.stream.reply);
    AdvanceFrameRig(&rig);
  }
  ReleaseFrameRig(&rig);
  return replies;
}
