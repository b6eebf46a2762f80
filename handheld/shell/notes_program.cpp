/*
 * Keeps a page that holds handwriting and typed text side by side and draws both. Pen strokes are
 * added to a coverage buffer with one byte per pixel of the content area, while keys append to a
 * string that is wrapped anew for each drawing. NotesReset has to run first, because it gives the
 * buffer the size that the stroke and drawing code index without a check. Clearing empties both
 * the ink and the text.
 */
#include "handheld/shell/notes_program.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t INK_COLOR = 0x0A1E6E;
constexpr float INK_HALF_WIDTH = 1.0f;
constexpr int32_t LINE_PITCH = 18;
constexpr int32_t FIRST_BASELINE = CONTENT_RECT.y + 16;
constexpr int32_t TEXT_LEFT = 4;
constexpr int32_t TEXT_WIDTH = SCREEN_W - 2 * TEXT_LEFT;
constexpr int32_t MAX_LINES = (CONTENT_RECT.height - 8) / LINE_PITCH;

// Takes screen coordinates; the buffer's first row is the top of the content area, so y must not
// lie above it.
size_t InkIndex(int32_t x, int32_t y) {
  return static_cast<size_t>(y - CONTENT_RECT.y) * CONTENT_RECT.width + x;
}

// Adds the coverage of one pen segment to the ink, keeping the darker value
// where strokes cross.
void InkSegment(NotesState* state, float x0, float y0, float x1, float y1) {
  // The box reaches 2 pixels past the segment, leaving room for the pen's half width of 1 and its
  // edge. Clamping it keeps the writes below on the page when the pen strays off; a segment wholly
  // outside gives an empty loop.
  int32_t left = std::max(0, static_cast<int32_t>(std::floor(std::min(x0, x1) - 2)));
  int32_t right = std::min(SCREEN_W - 1, static_cast<int32_t>(std::ceil(std::max(x0, x1) + 2)));
  int32_t top = std::max(CONTENT_RECT.y, static_cast<int32_t>(std::floor(std::min(y0, y1) - 2)));
  int32_t bottom = std::min(CONTENT_RECT.y + CONTENT_RECT.height - 1,
                            static_cast<int32_t>(std::ceil(std::max(y0, y1) + 2)));
  for (int32_t y = top; y <= bottom; ++y) {
    for (int32_t x = left; x <= right; ++x) {
      float coverage = CapsuleCoverage(static_cast<float>(x), static_cast<float>(y), x0, y0, x1,
                                       y1, INK_HALF_WIDTH);
      // Adding 0.5 rounds to the nearest value: a coverage of 0.5 gives 128, not 127.
      uint8_t value = static_cast<uint8_t>(coverage * 255.0f + 0.5f);
      uint8_t& cell = state->ink[InkIndex(x, y)];
      cell = std::max(cell, value);
    }
  }
}

// Digits and the punctuation keys of the US layout, plain and with shift.
struct TypingKey {
  uint8_t key;
  char plain;
  char shifted;
};

constexpr TypingKey TYPING_KEYS[] = {
    {'0', '0', ')'}, {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'},
    {'5', '5', '%'}, {'6', '6', '^'}, {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('},
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'},
    {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'},
    {0xDE, '\'', '"'},
};

// Keys as the characters they type; 0 for keys that type nothing.
char CharacterOf(uint8_t key, bool shifted) {
  // Letter keys have the codes of the capital letters, so 'C' without shift is 2 past 'a', which
  // is 'c'.
  if (key >= 'A' && key <= 'Z') return static_cast<char>(key - 'A' + (shifted ? 'A' : 'a'));
  if (key >= 0x60 && key <= 0x69) return static_cast<char>('0' + key - 0x60);  // keypad
  if (key == VK_SPACE) return ' ';
  if (key == VK_RETURN) return '\n';
  for (const TypingKey& entry : TYPING_KEYS) {
    if (entry.key == key) return shifted ? entry.shifted : entry.plain;
  }
  return 0;
}

// Sentences start with a capital, as the handheld's input panel does.
bool StartsSentence(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  if (end == std::string::npos) return true;
  char last = text[end];
  // A full stop counts only with a space after it, so the letter typed after "e." stays small
  // while the one after "end. " becomes a capital. A new line needs no space.
  return last == '\n' || ((last == '.' || last == '!' || last == '?') && end + 1 < text.size());
}

std::vector<std::string> Lines(Fonts* fonts, const std::string& text) {
  return WrapText(fonts, FontStyle::Regular, TEXT_SIZE, text, TEXT_WIDTH);
}

Request ClearPage(NotesState* state) {
  // Has to be worked out before the page is wiped, as it decides whether there is anything to
  // redraw.
  bool empty = state->text.empty() &&
               std::all_of(state->ink.begin(), state->ink.end(), [](uint8_t v) { return v == 0; });
  std::fill(state->ink.begin(), state->ink.end(), 0);
  state->text.clear();
  // Ends a stroke in progress, so further pen moves leave no ink until the pen goes down again.
  state->stroking = false;
  return empty ? NoRequest() : Redraw();
}

}  // namespace

void NotesReset(NotesState* state) {
  *state = NotesState{};
  state->ink.assign(static_cast<size_t>(CONTENT_RECT.width) * CONTENT_RECT.height, 0);
}

void DrawNotes(const DrawContext& context, const NotesState& state) {
  Canvas* canvas = context.canvas;
  FillRect(canvas, CONTENT_RECT, COLOR_WINDOW);
  for (int32_t line = 0; line < MAX_LINES; ++line) {
    DrawHLine(canvas, 0, FIRST_BASELINE + 3 + line * LINE_PITCH, SCREEN_W, 0xC5D5EE);
  }
  std::vector<std::string> lines = Lines(context.fonts, state.text);
  int32_t caretX = TEXT_LEFT;
  for (size_t i = 0; i < lines.size(); ++i) {
    int32_t baseline = FIRST_BASELINE + static_cast<int32_t>(i) * LINE_PITCH;
    // Each pass overwrites the caret position, so after the loop it stands at the end of the last
    // line.
    caretX = TEXT_LEFT + DrawLabel(context, TEXT_LEFT, baseline, lines[i], COLOR_TEXT);
  }
  int32_t caretBaseline = FIRST_BASELINE + static_cast<int32_t>(lines.size() - 1) * LINE_PITCH;
  DrawVLine(canvas, caretX, caretBaseline - 11, 14, COLOR_TEXT);
  // The ink lies over the text, as it does on paper.
  for (int32_t y = CONTENT_RECT.y; y < CONTENT_RECT.y + CONTENT_RECT.height; ++y) {
    const uint8_t* row = state.ink.data() + InkIndex(0, y);
    for (int32_t x = 0; x < SCREEN_W; ++x) {
      if (row[x] != 0) BlendPixel(canvas, x, y, INK_COLOR, row[x]);
    }
  }
}

CommandBarLook NotesCommandBar(const NotesState& state) {
  CommandBarLook look;
  look.menus[0] = "New";
  look.menus[1] = "Tools";
  look.button = "Clear";
  look.pressed = state.barPressed;
  return look;
}

Request NotesPen(NotesState* state, PenPhase phase, int32_t x, int32_t y) {
  float fx = static_cast<float>(x), fy = static_cast<float>(y);
  switch (phase) {
    case PenPhase::Down:
      state->stroking = true;
      // A segment of no length leaves a dot, so a mere tap also makes a mark.
      InkSegment(state, fx, fy, fx, fy);
      break;
    case PenPhase::Move:
    case PenPhase::Up:
      // Without a Down on the page there is no last point to draw from.
      if (!state->stroking) return NoRequest();
      InkSegment(state, state->lastX, state->lastY, fx, fy);
      state->stroking = phase == PenPhase::Move;
      break;
  }
  state->lastX = fx;
  state->lastY = fy;
  return Redraw();
}

Request NotesCommandPen(NotesState* state, Fonts* fonts, PenPhase phase, int32_t x, int32_t y) {
  // The hit test uses the same look that is drawn, so the items are found where they appear.
  int32_t hit = CommandBarHit(fonts, NotesCommandBar(*state), x, y);
  if (phase == PenPhase::Move) return NoRequest();
  if (phase == PenPhase::Down) {
    state->barPressed = hit;
    return hit >= 0 ? Redraw() : NoRequest();
  }
  int32_t pressed = state->barPressed;
  state->barPressed = -1;
  if (pressed < 0) return NoRequest();
  // Acts only if the pen comes up on the item it went down on. The result of ClearPage can be
  // ignored because a redraw follows anyway.
  if (pressed == hit && (hit == COMMAND_BUTTON || hit == 0)) ClearPage(state);
  return Redraw();  // the pressed look goes away in any case
}

Request NotesKey(NotesState* state, Fonts* fonts, uint8_t key, bool shifted) {
  if (key == VK_BACK) {
    if (state->text.empty()) return NoRequest();
    state->text.pop_back();
    return Redraw();
  }
  char character = CharacterOf(key, shifted);
  if (character == 0 || state->text.size() >= NOTES_TEXT_LIMIT) return NoRequest();
  // Only small letters are changed, so shift, digits and punctuation come through as typed.
  if (character >= 'a' && character <= 'z' && StartsSentence(state->text)) {
    character = static_cast<char>(character - 'a' + 'A');
  }
  state->text.push_back(character);
  // A full page takes no more text.
  if (static_cast<int32_t>(Lines(fonts, state->text).size()) > MAX_LINES) {
    // Only wrapping the new text tells whether the character starts another line, so it is added
    // first and taken back if the page overflows.
    state->text.pop_back();
    return NoRequest();
  }
  return Redraw();
}
