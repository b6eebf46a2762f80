#pragma once
// The handheld's input injection for the agent: mouse_event and keybd_event
// (C linkage, declared in agent/ce_platform.h). Each injected event is written
// to the event log and handed to the shell as a pen or key action.
//
// Threads: the agent's worker calls them; the shell is reached with its lock.
#include <cstdint>

// Absolute injection coordinates run 0 to 65 535 across the screen. The agent
// scales pixel x by 273 and y by 204 (65 536 / 240 and 65 536 / 320, cut to
// whole numbers), so the way back divides by those same steps, rounded to the
// nearest pixel, and clamps to the screen: every pixel maps back to itself.
int32_t AbsoluteToPixel(uint32_t normalized, int32_t extent);

// What a mouse_event means for a pen that is down or up: 0x8003 (left down
// and move) is a pen-down when the pen is up and a move when it is down,
// 0x8005 (left up) lifts it. None when the event asks nothing of the pen.
enum class PenStep { None, Down, Move, Up };
PenStep PenStepFor(uint32_t flags, bool penDown);

// Injected events since the host started.
struct InputCounts {
  uint32_t penEvents = 0;
  uint32_t keyEvents = 0;
};
InputCounts InputCountsNow();
