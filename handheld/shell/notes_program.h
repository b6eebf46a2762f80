#pragma once
// Notes: a ruled page to write on with the pen (ink follows the pen as it
// moves) and to type on with the keys; "Clear" on the command bar, or "New",
// empties the page.
#include <cstdint>
#include <string>
#include <vector>

#include "handheld/shell/bars.h"
#include "handheld/shell/shell_ui.h"

struct NotesState {
  std::vector<uint8_t> ink;  // coverage of the content area, 0 to 255, row-major
  bool stroking = false;
  float lastX = 0.0f;
  float lastY = 0.0f;
  std::string text;
  int32_t barPressed = -1;   // command bar item under the pen
};

constexpr size_t NOTES_TEXT_LIMIT = 1000;

void NotesReset(NotesState* state);
void DrawNotes(const DrawContext& context, const NotesState& state);
CommandBarLook NotesCommandBar(const NotesState& state);
// The pen in the content area: Down starts a stroke, Move continues it, Up ends it.
Request NotesPen(NotesState* state, PenPhase phase, int32_t x, int32_t y);
Request NotesCommandPen(NotesState* state, Fonts* fonts, PenPhase phase, int32_t x, int32_t y);
// Letters, digits, space, Return, Backspace and the punctuation keys type,
// with shift held as a US keyboard has it; the rest is ignored.
Request NotesKey(NotesState* state, Fonts* fonts, uint8_t key, bool shifted = false);
