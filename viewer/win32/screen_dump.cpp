/*
 * Turns the pixels of the current colour mode into one packed bitmap in memory, copies it to the
 * clipboard, then offers to save it as a file. Both uses share the same bytes: the file only gets
 * a 14-byte header in front. The clipboard comes first, so cancelling the dialog still leaves the
 * picture there to paste.
 */
#include "viewer/win32/screen_dump.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/palette.h"
#include "codec/rgb565.h"
#include "protocol/byte_order.h"
#include "protocol/limits.h"

namespace {

constexpr char BITMAP_FILTER[] = "Bitmap Files\0*.BMP\0";
constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr int MAX_DUMP_NUMBER = 999;

// 16-bit pictures are bit fields in the handheld's 5-6-5 layout, with the
// three channel masks after the header; 4-bit ones carry their colour table.
constexpr uint32_t BI_RGB_CODE = 0;
constexpr uint32_t BI_BITFIELDS_CODE = 3;
constexpr uint32_t MASK_BYTES = 12;

// Needs 40 bytes at `out`, or 52 for a 16-bit picture, whose masks follow the header.
// BmpFileFromDib later reads the compression at offset 16 and the colour count at offset 32 back
// from here to find where the pixels start.
void PutInfoHeader(uint8_t* out, uint16_t bits, uint32_t imageBytes, uint32_t colours) {
  writeU32le(out + 0, INFO_HEADER_BYTES);
  writeU32le(out + 4, static_cast<uint32_t>(SCREEN_WIDTH));
  writeU32le(out + 8, static_cast<uint32_t>(SCREEN_HEIGHT));  // bottom-up, as files expect
  writeU16le(out + 12, 1);
  writeU16le(out + 14, bits);
  writeU32le(out + 16, bits == 16 ? BI_BITFIELDS_CODE : BI_RGB_CODE);
  writeU32le(out + 20, imageBytes);
  writeU32le(out + 24, 2835);  // 72 dpi
  writeU32le(out + 28, 2835);
  writeU32le(out + 32, colours);
  writeU32le(out + 36, colours);
  if (bits != 16) return;
  writeU32le(out + INFO_HEADER_BYTES + 0, RGB565_RED_MASK);
  writeU32le(out + INFO_HEADER_BYTES + 4, RGB565_GREEN_MASK);
  writeU32le(out + INFO_HEADER_BYTES + 8, RGB565_BLUE_MASK);
}

// True only when every byte was written and the handle closed without error. An existing file is
// emptied on opening, so a failed write does not bring its old contents back.
bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                               nullptr);
  const BOOL closed = CloseHandle(file);
  return wrote && closed && written == bytes.size();
}

// The block is filled before the clipboard is opened, so running out of memory leaves the earlier
// clipboard contents alone. Failures are silent, and the save dialog still follows. The clipboard
// requires movable memory, which stays ours to free until SetClipboardData succeeds.
void CopyToClipboard(HWND window, const std::vector<uint8_t>& dib) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  if (memory == nullptr) return;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return;
  }
  std::memcpy(target, dib.data(), dib.size());
  GlobalUnlock(memory);
  if (!OpenClipboard(window)) {
    GlobalFree(memory);
    return;
  }
  EmptyClipboard();
  if (SetClipboardData(CF_DIB, memory) == nullptr) GlobalFree(memory);  // else the system owns it
  CloseClipboard();
}

}  // namespace

// Empty when the current mode has no pixel buffer. Otherwise header, masks or colour table, then
// pixels: these start at 40 + 12 = 52 for 16-bit and at 40 + 16 * 4 = 104 for 4-bit.
std::vector<uint8_t> DisplayedScreenDib(const ViewerDisplay& display) {
  const bool low = display.view.colorMode == ColorMode::Low;
  const auto* bits = static_cast<const uint8_t*>(low ? display.buffers.lowColorBits
                                                      : display.buffers.highColorBits);
  if (bits == nullptr) return {};
  const uint32_t rowBytes = low ? LOW_ROW_BYTES : HIGH_ROW_BYTES;  // both multiples of 4
  const uint32_t colours = low ? 16 : 0;
  const uint32_t masks = low ? 0 : MASK_BYTES;
  const uint32_t imageBytes = rowBytes * SCREEN_HEIGHT;
  // The zero fill also supplies the unused fourth byte of each colour table entry.
  std::vector<uint8_t> dib(INFO_HEADER_BYTES + masks + colours * 4 + imageBytes, 0);
  PutInfoHeader(dib.data(), low ? 4 : 16, imageBytes, colours);
  uint8_t* table = dib.data() + INFO_HEADER_BYTES + masks;
  for (uint32_t i = 0; i < colours; ++i) {
    table[4 * i + 0] = LOW_COLOR_PALETTE[i].blue;
    table[4 * i + 1] = LOW_COLOR_PALETTE[i].green;
    table[4 * i + 2] = LOW_COLOR_PALETTE[i].red;
  }
  // The sections are top-down; the file and the clipboard get bottom-up rows.
  uint8_t* rows = table + colours * 4;
  // Row 0, the top of the screen, lands in the last row of the output, and the bottom row lands
  // first.
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    std::memcpy(rows + rowBytes * (SCREEN_HEIGHT - 1 - y), bits + rowBytes * y, rowBytes);
  }
  return dib;
}

std::vector<uint8_t> BmpFileFromDib(const std::vector<uint8_t>& dib) {
  std::vector<uint8_t> file(FILE_HEADER_BYTES + dib.size(), 0);
  // Anything shorter than the info header counts as having no colours and no masks, so the header
  // fields are not read past its end.
  const bool whole = dib.size() >= INFO_HEADER_BYTES;
  const uint32_t colours = whole ? readU32le(dib.data() + 32) : 0;
  const uint32_t masks = whole && readU32le(dib.data() + 16) == BI_BITFIELDS_CODE ? MASK_BYTES : 0;
  file[0] = 'B';
  file[1] = 'M';
  writeU32le(file.data() + 2, static_cast<uint32_t>(file.size()));
  // Where the pixels start, counted from the start of the file: 14 + 40 + 12 = 66 for 16-bit, 14 +
  // 40 + 64 = 118 for 4-bit.
  writeU32le(file.data() + 10, FILE_HEADER_BYTES + INFO_HEADER_BYTES + masks + colours * 4);
  std::memcpy(file.data() + FILE_HEADER_BYTES, dib.data(), dib.size());
  return file;
}

// Leaves the bare file name in `name`; `folder` is joined on only for the lookup, so it must end
// with a backslash unless empty. The lowest gap wins: with 001 and 003 present the result is
// screendump-002.bmp.
void FirstFreeDumpName(const char* folder, char* name, uint32_t nameChars) {
  for (int number = 1; number <= MAX_DUMP_NUMBER; ++number) {
    std::snprintf(name, nameChars, "screendump-%03d.bmp", number);
    const std::string path = std::string(folder) + name;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  }
  // All taken: offer the last one; the dialog asks before overwriting it.
}

void OnScreenDumpCommand(HWND window, const ViewerDisplay& display, const char* folder) {
  const std::vector<uint8_t> dib = DisplayedScreenDib(display);
  if (dib.empty()) return;
  CopyToClipboard(window, dib);

  char file[MAX_PATH] = {};
  char title[MAX_PATH] = {};
  // The buffer works both ways: the dialog shows this name as its suggestion, then overwrites it
  // with the full path chosen.
  FirstFreeDumpName(folder, file, sizeof(file));
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof(OPENFILENAMEA);
  dialog.hwndOwner = window;
  dialog.lpstrFilter = BITMAP_FILTER;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof(file);
  dialog.lpstrFileTitle = title;
  dialog.nMaxFileTitle = sizeof(title);
  dialog.lpstrInitialDir = folder[0] != '\0' ? folder : nullptr;
  dialog.lpstrDefExt = "bmp";
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  // Also false when the dialog itself fails, which ends the command as quietly as a cancel.
  if (!GetSaveFileNameA(&dialog)) return;
  if (!WriteWholeFile(file, BmpFileFromDib(dib))) {
    const std::string message = std::string("Could not write the screen dump to ") + file + ".";
    MessageBoxA(window, message.c_str(), "KESTRANE", MB_OK | MB_ICONERROR);
  }
}
