#pragma once
// IDM_SCREENDUMP: the handheld's screen as displayed (240 x 320, in the
// current colour mode) goes on the clipboard as CF_DIB at once, and then into
// a BMP file picked in a Save dialog that starts in the program folder with
// the first free name screendump-NNN.bmp. GUI thread only.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "viewer/win32/viewer_display.h"

// The packed DIB of the displayed screen: BITMAPINFOHEADER, then the 5-6-5
// channel masks (16-bit mode, bit fields) or the colour table (4-bit mode),
// and bottom-up rows. Empty while the display bitmap does not exist.
std::vector<uint8_t> DisplayedScreenDib(const ViewerDisplay& display);

// The same with a BITMAPFILEHEADER in front: the bytes of a .bmp file.
std::vector<uint8_t> BmpFileFromDib(const std::vector<uint8_t>& dib);

// "screendump-001.bmp" and up: the first name not taken in `folder` (which
// ends with a backslash, or is empty for the current folder).
void FirstFreeDumpName(const char* folder, char* name, uint32_t nameChars);

// The Save dialog starts in `folder` (ending with a backslash, or empty).
void OnScreenDumpCommand(HWND window, const ViewerDisplay& display, const char* folder);
