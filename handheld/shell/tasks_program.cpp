// Tasks: the to-do list; a tap on a task (or the action key) ticks it off or
// puts it back.
#include "handheld/shell/icons.h"
#include "handheld/shell/list_programs.h"

namespace {

constexpr Rect HEADER_RECT{0, NAV_BAR_HEIGHT, SCREEN_W, 22};

// The header ends at y 48 and the content area at 294, so the list gets 246 pixels, or twelve full
// 20-pixel rows. Drawing, pen and key handling all take their layout from here, which keeps hit
// tests in line with the picture.
ListLayout TasksLayout() {
  int32_t top = HEADER_RECT.y + HEADER_RECT.height;
  return ListLayout{Rect{0, top, SCREEN_W, CONTENT_RECT.y + CONTENT_RECT.height - top}, 20,
                    TASK_COUNT};
}

void DrawTaskRow(const DrawContext& context, const TasksState& state, int32_t row,
                 const Rect& rect, bool lit) {
  const TaskEntry& task = TASKS[row];
  bool done = state.done[static_cast<size_t>(row)];
  // The highlight starts 30 pixels in, so the check box and the priority mark keep the plain
  // background.
  if (lit) FillRect(context.canvas, Rect{rect.x + 30, rect.y, rect.width - 30, rect.height},
                    COLOR_HIGHLIGHT);
  DrawCheckBox(context.canvas, rect.x + 5, rect.y + 5, done);
  if (task.highPriority) {
    DrawLabel(context, rect.x + 21, rect.y + 14, "!", 0xD02818, FontStyle::Bold);
  }
  uint32_t ink = lit ? COLOR_HIGHLIGHT_TEXT : done ? 0x8A8A8A : COLOR_TEXT;
  int32_t dueWidth = TextWidth(context.fonts, FontStyle::Regular, 10, task.due);
  // In a 240-pixel row a due text 40 wide leaves 240 - 40 - 48 = 152 for the subject, which then
  // ends by x 186, ten pixels before the due text at 196. Without one the subject gets 200.
  int32_t room = rect.width - 40 - (dueWidth > 0 ? dueWidth + 8 : 0);
  std::string subject = ElideText(context.fonts, FontStyle::Regular, TEXT_SIZE, task.subject,
                                  room);
  int32_t width = DrawLabel(context, rect.x + 34, rect.y + 14, subject, ink);
  // The strike-through follows the width DrawLabel returned for the elided subject, reaching one
  // pixel past it on either side.
  if (done) DrawHLine(context.canvas, rect.x + 33, rect.y + 10, width + 2, ink);
  if (dueWidth > 0) {
    DrawLabel(context, rect.x + rect.width - dueWidth - 4, rect.y + 14, task.due,
              lit ? 0xDDE7F7 : COLOR_GRAY_TEXT, FontStyle::Regular, 10);
  }
  if (!lit) DrawHLine(context.canvas, rect.x + 30, rect.y + rect.height - 1, rect.width - 30,
                      0xEEF0F4);
}

Request Toggle(TasksState* state, int32_t row) {
  // The key path passes the list's highlight unchecked, so this test is what keeps a row outside
  // the list from indexing the flags.
  if (row < 0 || row >= TASK_COUNT) return NoRequest();
  state->done[static_cast<size_t>(row)] = !state->done[static_cast<size_t>(row)];
  return Redraw();
}

}  // namespace

// Must run before the first draw or toggle: both index the flags by row, and a new TasksState gets
// one flag per task only here.
void TasksReset(TasksState* state) {
  *state = TasksState{};
  for (int32_t i = 0; i < TASK_COUNT; ++i) state->done.push_back(TASKS[i].done);
}

void DrawTasks(const DrawContext& context, const TasksState& state) {
  DrawHeaderStrip(context, HEADER_RECT, "All Tasks", "Priority");
  DrawList(context, state.list, TasksLayout(), [&](int32_t row, const Rect& rect, bool lit) {
    DrawTaskRow(context, state, row, rect, lit);
  });
  // The entry line at the foot of the list, where a new task would be typed.
  int32_t y = TasksLayout().area.y + TASK_COUNT * 20 + 8;
  DrawLabel(context, 34, y + 10, "Tap here to add a new task", 0x9A9A9A, FontStyle::Regular, 10);
}

Request TasksPen(TasksState* state, PenPhase phase, int32_t x, int32_t y) {
  int32_t activated = -1;
  Request request = ListPen(&state->list, TasksLayout(), phase, x, y, &activated);
  // A tap that activates a row answers with the toggle's redraw in place of the list's own
  // request.
  return activated >= 0 ? Toggle(state, activated) : request;
}

Request TasksKey(TasksState* state, uint8_t key) {
  // These keys act on the highlighted row and never reach ListKey; the rest go to the list.
  if (key == VK_ACTION || key == VK_RETURN || key == VK_SPACE) {
    return Toggle(state, state->list.highlight);
  }
  return ListKey(&state->list, TasksLayout(), key);
}

std::string TasksSummary(const TasksState& state) {
  int32_t active = 0;
  // Flags of true, false, false count two and give "2 active tasks".
  for (bool done : state.done) active += done ? 0 : 1;
  if (active == 0) return "No active tasks";
  return std::to_string(active) + (active == 1 ? " active task" : " active tasks");
}
