#pragma once
// The simulated handheld shell: what the handheld's screen shows and how it
// answers the pen and the keys.
//
// Threads: the host calls every function here with its own lock held, from
// its display thread (ShellRender) and from the agent's worker thread
// (ShellPen, ShellKey, through mouse_event and keybd_event), so the shell
// needs no locking of its own. Memory: the shell owns everything it allocates;
// the pixel buffer belongs to the caller.
#include <cstdint>
#include <string>

struct ShellOptions {
  std::string imagePath;      // non-empty: show this picture (PNG, BMP or PPM) instead of the shell
  std::string animation;      // non-empty: a scripted animation for load tests (see below)
  std::string ownerName = "Kestrane User";
  bool showSeconds = false;   // the clock shows seconds, so the screen changes every second
  int64_t fixedTimeMs = -1;   // >= 0: the clock shows this time (ms since the epoch) for repeatable tests
  // How imagePath is brought to 240 x 320: "fit" (the default: scaled to lie
  // wholly on the screen, aspect kept, black bars), "cover" (scaled to fill
  // the screen, aspect kept, the overhang cut off evenly), "crop" (not
  // scaled: the middle of a larger picture, a smaller one centred on black)
  // or "stretch" (scaled to 240 x 320, aspect not kept).
  std::string imageFit;
};

// The animation grammar: NAME or NAME:PERIOD, PERIOD a whole number with an
// optional unit "ms" (the default) or "s", from 10 ms to 60 s. Frame n is
// shown from nowMs = n * PERIOD on and depends on n alone.
//   bounce  (40 ms)  a coloured box moves across the working shell
//   noise   (100 ms) every pixel random each frame: the worst case for the encoder
//   scroll  (50 ms)  a long list scrolls 3 pixels a frame under the bars
//                    (with an image: the picture scrolls up, wrapping round)
//   clock   (100 ms) a stopwatch panel counts: a small change every frame
// e.g. "noise", "bounce:20ms", "clock:1s". Input still works under bounce
// and clock. Any other text makes ShellCreate fail.
//
// The clock: nowMs is the wall-clock time in milliseconds since the Unix
// epoch, shown in the machine's local time zone; a fixedTimeMs is shown as
// UTC, so that a test's frames are the same on every machine.

enum class PenAction : uint8_t { Down, Move, Up };

struct Shell;

// nullptr and a one-line reason in *error when the options cannot be honoured
// (for example an unreadable image).
Shell* ShellCreate(const ShellOptions& options, std::string* error);
void ShellDestroy(Shell* shell);

// Draws the current screen into 240 x 320 RGB565 pixels, row-major (pixel
// (x, y) at index 240 * y + x). Returns false when nothing changed since the
// last call, in which case the pixels were left untouched.
bool ShellRender(Shell* shell, uint16_t* pixels, int64_t nowMs);

// The pen at a screen pixel (already mapped back from the injection range).
void ShellPen(Shell* shell, PenAction action, int32_t x, int32_t y);
// A virtual key going down or up. The Windows key (0x5B) followed by 0xC1 to
// 0xC5 starts the program of that hardware button: Calendar, Contacts, Inbox,
// Tasks, Notes. The Windows key pressed and released alone shows Today.
void ShellKey(Shell* shell, uint8_t virtualKey, bool down);
