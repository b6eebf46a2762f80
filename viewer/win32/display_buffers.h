#pragma once
// The two display bitmaps of the handheld's screen, one per colour mode, as DIB
// sections whose bits the frame mirror writes and the window paints.
//
// Called on the GUI thread: CreateDisplayBuffers once, after the main window
// is shown; ReleaseDisplayBuffers at shutdown.
#include <windows.h>

#include <cstdint>

#include "protocol/limits.h"

// The two DIB sections the window paints; their bits belong to the sections.
struct DisplayBuffers {
  uint8_t* bitmapInfo = nullptr;  // BITMAPINFO block with room for 256 colours (the 4-bit section's)
  HBITMAP highColorDib = nullptr;  // 240 x -320, 16 bpp 5-6-5 bit fields, the handheld's pixels
  HBITMAP lowColorDib = nullptr;   // 240 x -320, 4 bpp, LOW_COLOR_PALETTE
  void* highColorBits = nullptr;
  void* lowColorBits = nullptr;
  HBITMAP greyedDib = nullptr;  // 240 x -320, 16 bpp 5-6-5: the last screen, greyed
  void* greyedBits = nullptr;
};

// The BITMAPINFO block: the header and room for 256 colour entries.
constexpr uint32_t BITMAP_INFO_BYTES = sizeof(BITMAPINFO) + 256 * sizeof(RGBQUAD);
static_assert(BITMAP_INFO_BYTES == 1068, "room for 256 colour entries past the first");

// Creates the 16-bit section (5-6-5 bit fields: the handheld's pixels as they
// are), then builds the header of the 4-bit section with the 16 colours of
// LOW_COLOR_PALETTE and creates it.
// False when a section could not be made; what was made stays in `buffers`.
bool CreateDisplayBuffers(DisplayBuffers& buffers);

// The picture shown while the handheld is away: the current mode's screen,
// greyed and dimmed, in a third 16-bit section made on first use. False when
// that section could not be made.
bool CreateGreyedCopy(DisplayBuffers& buffers, ColorMode mode);

// Three 5-bit colour channels as their greyed 5-6-5 pixel.
uint16_t GreyedPixel(uint32_t red5, uint32_t green5, uint32_t blue5);

void ReleaseDisplayBuffers(DisplayBuffers& buffers);

// The section of the current colour mode, or null while it does not exist.
HBITMAP CurrentDisplayBitmap(const DisplayBuffers& buffers, ColorMode mode);
