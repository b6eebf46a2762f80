#pragma once
// The handheld's display and its Game API (GXOpenDisplay, GXCloseDisplay,
// GXGetDisplayProperties, GXBeginDraw, GXEndDraw, defined here for the agent with the C++ linkage
// that agent/ce_platform.h declares).
//
// The panel is 153 600 bytes of RGB565 in the handheld's own layout: each
// screen column is one 640-byte line, rows run towards lower addresses, and
// the frame-buffer address GXBeginDraw returns is the top-left pixel, so
// pixel (x, y) is at frameBuffer + 640 x - 2 y and the panel spans
// frameBuffer - 638 to frameBuffer + 152 961. It is allocated once and never
// freed, so it stays readable for as long as any library may hold the address.
//
// A display thread renders the shell every DISPLAY_INTERVAL_MS into a
// row-major picture and copies the pixels that changed into the panel; after
// pen or key input it renders at once, at most every DISPLAY_INPUT_FRAME_MS,
// as a handheld draws under the pen. Animations follow the wall clock, so
// the extra renders leave their periods as they are.
//
// Threads: DisplayStart and DisplayStop from main; the rest from any thread.
#include <cstdint>

constexpr uint32_t PANEL_BYTES = 153600;
constexpr uint32_t FRAME_BUFFER_OFFSET = 638;  // the top-left pixel's place in the panel
constexpr int32_t PANEL_RIGHT_STEP = 640;       // bytes from a pixel to its right neighbour
constexpr int32_t PANEL_DOWN_STEP = -2;         // bytes from a pixel to the one below
constexpr uint32_t DISPLAY_INTERVAL_MS = 50;
constexpr uint32_t DISPLAY_INPUT_FRAME_MS = 16;

// Byte offset of screen pixel (x, y) from the start of the panel.
constexpr uint32_t PanelOffset(uint32_t x, uint32_t y) {
  return FRAME_BUFFER_OFFSET + static_cast<uint32_t>(PANEL_RIGHT_STEP) * x -
         static_cast<uint32_t>(-PANEL_DOWN_STEP) * y;
}

// Renders the shell once (so the panel is right before anyone looks) and
// starts the display thread. Needs Host().shell.
void DisplayStart();
void DisplayStop();
// Input reached the shell: render it within one input frame.
void DisplayInputArrived();

// The true screen: what the panel holds, as 76 800 row-major RGB565 values.
void DisplayReadScreen(uint16_t* pixels);

// How often the Game API was called since the host started.
struct DisplayCounts {
  uint32_t openDisplay = 0;
  uint32_t closeDisplay = 0;
  uint32_t beginDraw = 0;
  uint32_t endDraw = 0;
};
DisplayCounts DisplayCountsNow();
