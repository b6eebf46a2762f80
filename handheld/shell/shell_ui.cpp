/*
 * Turns program ids into titles and packs a label's style, size and colour into one TextStyle for
 * DrawText, so callers need only pass their DrawContext.
 */
#include "handheld/shell/shell_ui.h"

const char* ProgramTitle(ProgramId program) {
  switch (program) {
    case ProgramId::Today: return "Today";
    case ProgramId::Calendar: return "Calendar";
    case ProgramId::Contacts: return "Contacts";
    case ProgramId::Inbox: return "Inbox";
    case ProgramId::Tasks: return "Tasks";
    case ProgramId::Notes: return "Notes";
  }
  // Reached only by a value outside the enum; the result is then empty, never null.
  return "";
}

int32_t DrawLabel(const DrawContext& context, int32_t x, int32_t baseline, std::string_view text,
                  uint32_t color, FontStyle style, int32_t size) {
  return DrawText(context.canvas, context.fonts, TextStyle{style, size, color}, x, baseline, text);
}
