#include "agent/agent_state.h"

#include "agent/agent_memory.h"
#include "agent/ce_platform.h"
#include "agent/color_table.h"
#include "agent/panel_layout.h"

namespace {
AgentState state;
}  // namespace

AgentState& LibraryState() { return state; }

void SetUpAgentLibrary() {
  if (state.frameBuffer == nullptr) {
    state.panelProblem = CheckPanelLayout(GXGetDisplayProperties(), &state.panel);
  }
  if (state.frameBuffer == nullptr && state.panelProblem == nullptr) {
    // The address stays valid after the end call for as long as the display
    // is open, so the capture reads it directly without any further bracket.
    state.frameBuffer = static_cast<uint8_t*>(GXBeginDraw());
    GXEndDraw();
  }
  if (state.colorTable == nullptr) {
    state.colorTable = AgentAllocate(COLOR_TABLE_BYTES);
    if (state.colorTable != nullptr) BuildColorTable(state.colorTable);
  }
}

void ResetAgentState() {
  AgentRelease(state.colorTable);
  AgentRelease(state.previousFrame);
  state.colorTable = nullptr;
  state.previousFrame = nullptr;
  state.frameBuffer = nullptr;
  state.panel = PanelSteps{};
  state.panelProblem = nullptr;
  InterlockedExchange(&state.running, 0);
  state.splitResumeRow = -1;
}
