#pragma once
// The agent library's process-wide state, one instance per loaded library and
// shared by every session.
//
// Threads: `running` is the only field two threads touch while a session runs
// (the export claims and polls it, the worker clears it): it is written only
// with the platform's InterlockedExchange and read as a volatile, which needs
// no atomic support from the compiler's runtime (ARMv4/v5 have none). `frameBuffer` and
// `colorTable` are written by the export's set-up before the worker starts and
// only read afterwards. `previousFrame` belongs to the worker thread alone.
// Memory: `colorTable` and `previousFrame` come from AgentAllocate;
// `frameBuffer` is the display's own memory and is never released.
#include <cstdint>

#include "agent/ce_platform.h"
#include "agent/delta_image.h"

constexpr uint32_t COLOR_TABLE_BYTES = 65536;

struct AgentState {
  volatile LONG running = 0;         // 1 while a session's worker runs
  uint8_t* frameBuffer = nullptr;    // screen pixel (0, 0), learned once the panel passed its check
  PanelSteps panel;                  // the frame buffer's steps, as the display reported them
  const wchar_t* panelProblem = nullptr;  // why the panel cannot be read (a debug line), or null
  uint8_t* colorTable = nullptr;     // RGB565 value -> 4-bit palette index, built once
  uint8_t* previousFrame = nullptr;  // the screen as last sent; exists from CMD_INIT to CMD_QUIT
  int32_t splitResumeRow = -1;      // where the next oversize reply goes on, -1 for its top
};

AgentState& LibraryState();

// The once-per-library set-up of the first export call: asks the display for
// its layout and, when the capture can read it, learns the frame buffer
// address with one begin/end draw pair; builds the colour table.
// Later calls keep what exists and only retry a part that failed before.
void SetUpAgentLibrary();

// For tests: releases what the state holds and returns it to the freshly
// loaded library's values.
void ResetAgentState();
