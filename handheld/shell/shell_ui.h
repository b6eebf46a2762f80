#pragma once
// What the shell's screens share: the screen layout, the colour scheme, the
// programs, and the request a screen hands back to the shell after input.
#include <cstdint>
#include <string_view>

#include "handheld/shell/canvas.h"
#include "handheld/shell/font.h"
#include "handheld/shell/shell_time.h"

constexpr int32_t SCREEN_W = 240;
constexpr int32_t SCREEN_H = 320;
constexpr int32_t NAV_BAR_HEIGHT = 26;
constexpr int32_t COMMAND_BAR_HEIGHT = 26;
constexpr Rect NAV_BAR_RECT{0, 0, SCREEN_W, NAV_BAR_HEIGHT};
constexpr Rect CONTENT_RECT{0, NAV_BAR_HEIGHT, SCREEN_W,
                            SCREEN_H - NAV_BAR_HEIGHT - COMMAND_BAR_HEIGHT};
constexpr Rect COMMAND_BAR_RECT{0, SCREEN_H - COMMAND_BAR_HEIGHT, SCREEN_W, COMMAND_BAR_HEIGHT};

// Colours of the handheld's standard scheme.
constexpr uint32_t COLOR_WINDOW = 0xFFFFFF;
constexpr uint32_t COLOR_TEXT = 0x000000;
constexpr uint32_t COLOR_GRAY_TEXT = 0x6B6B6B;
constexpr uint32_t COLOR_HIGHLIGHT = 0x1B4C9E;
constexpr uint32_t COLOR_HIGHLIGHT_TEXT = 0xFFFFFF;
constexpr uint32_t COLOR_SEPARATOR = 0xC6CEDE;
constexpr uint32_t COLOR_FACE = 0xD6D3CE;
constexpr uint32_t COLOR_ACCENT = 0x1B4C9E;

// Virtual-key codes the shell answers.
constexpr uint8_t VK_BACK = 0x08;
constexpr uint8_t VK_RETURN = 0x0D;
constexpr uint8_t VK_SPACE = 0x20;
constexpr uint8_t VK_LEFT = 0x25;
constexpr uint8_t VK_UP = 0x26;
constexpr uint8_t VK_RIGHT = 0x27;
constexpr uint8_t VK_DOWN = 0x28;
constexpr uint8_t VK_LWIN = 0x5B;
constexpr uint8_t VK_ACTION = 0x86;
constexpr uint8_t VK_APP1 = 0xC1;
constexpr uint8_t VK_APP5 = 0xC5;

enum class ProgramId : uint8_t { Today, Calendar, Contacts, Inbox, Tasks, Notes };
constexpr int32_t PROGRAM_COUNT = 6;
const char* ProgramTitle(ProgramId program);

enum class RequestKind : uint8_t {
  None,     // the input did nothing visible
  Redraw,   // the screen changed
  Open,     // start `program`
  GoToday,  // close the program and show Today
};

struct Request {
  RequestKind kind = RequestKind::None;
  ProgramId program = ProgramId::Today;
};

inline Request Redraw() { return Request{RequestKind::Redraw, ProgramId::Today}; }
inline Request NoRequest() { return Request{}; }
inline Request OpenProgram(ProgramId program) { return Request{RequestKind::Open, program}; }

enum class PenPhase : uint8_t { Down, Move, Up };

struct DrawContext {
  Canvas* canvas = nullptr;
  Fonts* fonts = nullptr;
  ClockTime now;
};

// Text helpers every screen uses: the standard 11-pixel text and its bold form.
constexpr int32_t TEXT_SIZE = 11;
int32_t DrawLabel(const DrawContext& context, int32_t x, int32_t baseline, std::string_view text,
                  uint32_t color, FontStyle style = FontStyle::Regular, int32_t size = TEXT_SIZE);
