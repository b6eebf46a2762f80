// Inbox: the messages, newest first, unread ones in bold; a tap opens one to
// read and marks it read.
#include "handheld/shell/icons.h"
#include "handheld/shell/list_programs.h"

namespace {

constexpr Rect HEADER_RECT{0, NAV_BAR_HEIGHT, SCREEN_W, 22};

// The list takes what the content area has left below the header strip. Drawing, pen and keys each
// call this, so a tap is measured against the same rows that were drawn.
ListLayout InboxLayout() {
  int32_t top = HEADER_RECT.y + HEADER_RECT.height;
  return ListLayout{Rect{0, top, SCREEN_W, CONTENT_RECT.y + CONTENT_RECT.height - top}, 32,
                    MESSAGE_COUNT};
}

DetailPage MessagePage(const Message& message) {
  DetailPage page;
  page.heading = message.subject;
  page.subheading = std::string("From: ") + message.from;
  page.fields = {{"To:", "Me"}, {"Received:", message.received}};
  page.body = message.body;
  return page;
}

void DrawMessageRow(const DrawContext& context, const InboxState& state, int32_t row,
                    const Rect& rect, bool lit) {
  // The table is never written to; whether a message is still unread comes from the state.
  const Message& message = MESSAGES[row];
  bool unread = state.unread[static_cast<size_t>(row)];
  if (lit) FillRect(context.canvas, rect, COLOR_HIGHLIGHT);
  DrawEnvelope(context.canvas, rect.x + 4, rect.y + 3, !unread);
  uint32_t ink = lit ? COLOR_HIGHLIGHT_TEXT : COLOR_TEXT;
  uint32_t soft = lit ? 0xDDE7F7 : COLOR_GRAY_TEXT;
  // The time is measured first because the sender gets what is left of the line: 34 is the 24
  // pixels before the text, the 4 after the time and a gap of 6.
  int32_t receivedWidth = TextWidth(context.fonts, FontStyle::Regular, 10, message.received);
  DrawLabel(context, rect.x + rect.width - receivedWidth - 4, rect.y + 13, message.received,
            soft, FontStyle::Regular, 10);
  FontStyle style = unread ? FontStyle::Bold : FontStyle::Regular;
  std::string from =
      ElideText(context.fonts, style, TEXT_SIZE, message.from, rect.width - receivedWidth - 34);
  DrawLabel(context, rect.x + 24, rect.y + 13, from, ink, style);
  std::string subject = ElideText(context.fonts, FontStyle::Regular, TEXT_SIZE, message.subject,
                                  rect.width - 30);
  DrawLabel(context, rect.x + 24, rect.y + 27, subject, soft);
  if (!lit) DrawHLine(context.canvas, rect.x, rect.y + rect.height - 1, rect.width, 0xE6E9EF);
}

// Opens the highlighted row, so a tap must have moved the highlight first; ListPen does that when
// the pen goes down. The range check also covers -1, no highlight.
Request OpenMessage(InboxState* state) {
  int32_t row = state->list.highlight;
  if (row < 0 || row >= MESSAGE_COUNT) return NoRequest();
  state->detailOpen = true;
  state->unread[static_cast<size_t>(row)] = false;
  return Redraw();
}

}  // namespace

void InboxReset(InboxState* state) {
  *state = InboxState{};
  // The flags are appended, which relies on the fresh state above having an empty vector; a second
  // reset would otherwise double them.
  for (int32_t i = 0; i < MESSAGE_COUNT; ++i) state->unread.push_back(MESSAGES[i].unread);
}

void DrawInbox(const DrawContext& context, const InboxState& state) {
  if (state.detailOpen && state.list.highlight >= 0) {
    DrawDetailPage(context, MessagePage(MESSAGES[state.list.highlight]), ProgramId::Inbox);
    return;
  }
  DrawHeaderStrip(context, HEADER_RECT, "Inbox", "Received");
  DrawList(context, state.list, InboxLayout(), [&](int32_t row, const Rect& rect, bool lit) {
    DrawMessageRow(context, state, row, rect, lit);
  });
}

Request InboxPen(InboxState* state, PenPhase phase, int32_t x, int32_t y) {
  if (state->detailOpen) return NoRequest();
  int32_t activated = -1;
  Request request = ListPen(&state->list, InboxLayout(), phase, x, y, &activated);
  // ListPen asks for nothing when the pen comes up, so the request from opening the message takes
  // its place.
  return activated >= 0 ? OpenMessage(state) : request;
}

Request InboxKey(InboxState* state, uint8_t key) {
  if (state->detailOpen) {
    // Other keys stop here while a message is open. Passed on to the list, up or down would move
    // the highlight, and the page shows whichever message is highlighted.
    if (key != VK_LEFT && key != VK_ACTION && key != VK_RETURN) return NoRequest();
    state->detailOpen = false;
    return Redraw();
  }
  if (key == VK_ACTION || key == VK_RETURN || key == VK_RIGHT) return OpenMessage(state);
  return ListKey(&state->list, InboxLayout(), key);
}

bool InboxBack(InboxState* state) {
  bool wasOpen = state->detailOpen;
  state->detailOpen = false;
  return wasOpen;
}

std::string InboxSummary(const InboxState& state) {
  int32_t unread = 0;
  for (bool flag : state.unread) unread += flag ? 1 : 0;
  if (unread == 0) return "No unread messages";
  return std::to_string(unread) + (unread == 1 ? " unread message" : " unread messages");
}
