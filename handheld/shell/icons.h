#pragma once
// The small pictures of the shell, drawn from primitives so that they scale
// to nothing and need no files: 16 x 16 program icons, the Start flag, the
// status and input-panel symbols, check boxes and envelopes.
#include <cstdint>

#include "handheld/shell/canvas.h"
#include "handheld/shell/shell_ui.h"

// (x, y) is the top-left corner of the icon's 16 x 16 cell.
void DrawProgramIcon(Canvas* canvas, ProgramId program, int32_t x, int32_t y);
// The four-pane flag of the Start button, size pixels square.
void DrawStartFlag(Canvas* canvas, int32_t x, int32_t y, int32_t size);
void DrawSpeakerIcon(Canvas* canvas, int32_t x, int32_t y, uint32_t color);
// The input-panel button at the right of the command bar.
void DrawKeyboardIcon(Canvas* canvas, int32_t x, int32_t y);
void DrawCheckBox(Canvas* canvas, int32_t x, int32_t y, bool checked);
void DrawEnvelope(Canvas* canvas, int32_t x, int32_t y, bool opened);
void DrawOwnerIcon(Canvas* canvas, int32_t x, int32_t y);
// A small downward triangle, as on a drop-down list.
void DrawDropArrow(Canvas* canvas, int32_t x, int32_t y, uint32_t color);
