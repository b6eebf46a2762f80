// Contacts: the address book, sorted by last name, with the letter tabs
// across the top to jump through it.
#include <cctype>
#include <cstring>

#include "handheld/shell/list_programs.h"

namespace {

constexpr Rect TABS_RECT{0, NAV_BAR_HEIGHT, SCREEN_W, 20};
constexpr const char* TAB_GROUPS[] = {"#ab", "cde", "fgh", "ijk", "lmn",
                                      "opq", "rst", "uvw", "xyz"};
constexpr int32_t TAB_COUNT = 9;
constexpr int32_t TAB_WIDTH = 26;
// Nine tabs of 26 take 234 pixels; the rest of the screen width is split between both sides.
constexpr int32_t TABS_LEFT = (SCREEN_W - TAB_COUNT * TAB_WIDTH) / 2;

// Drawing, pen and key handling all take their geometry from here, so a tap hits the row that was
// drawn.
ListLayout ContactsLayout() {
  int32_t top = TABS_RECT.y + TABS_RECT.height;
  return ListLayout{Rect{0, top, SCREEN_W, CONTENT_RECT.y + CONTENT_RECT.height - top}, 18,
                    CONTACT_COUNT};
}

int32_t GroupOf(const Contact& contact) {
  // The cast matters: std::tolower is undefined for negative char values.
  char initial = static_cast<char>(std::tolower(static_cast<unsigned char>(contact.name[0])));
  for (int32_t group = 0; group < TAB_COUNT; ++group) {
    // strchr also matches the terminating zero, so an empty name lands in group 0, as do initials
    // found in no group.
    if (std::strchr(TAB_GROUPS[group], initial)) return group;
  }
  return 0;
}

// Turns "Smith, Anna" into "Anna Smith"; a name without ", " is returned as it is.
std::string FirstLast(const char* name) {
  std::string text = name;
  size_t comma = text.find(", ");
  if (comma == std::string::npos) return text;
  return text.substr(comma + 2) + " " + text.substr(0, comma);
}

// Any kind other than 'm' or 'h' is labelled as work.
const char* PhoneLabel(char kind) {
  return kind == 'm' ? "Mobile tel:" : kind == 'h' ? "Home tel:" : "Work tel:";
}

void DrawTabs(const DrawContext& context, int32_t activeGroup) {
  Canvas* canvas = context.canvas;
  FillGradientV(canvas, TABS_RECT, 0xF4F6FA, 0xDCE2EC);
  DrawHLine(canvas, 0, TABS_RECT.y + TABS_RECT.height - 1, SCREEN_W, 0x8C98AE);
  for (int32_t group = 0; group < TAB_COUNT; ++group) {
    // Tabs are one pixel narrower than their pitch, which leaves a column for the active tab's
    // side lines. They reach down over the separator row, so filling the active tab erases the
    // line beneath it and joins it to the list.
    Rect tab{TABS_LEFT + group * TAB_WIDTH, TABS_RECT.y + 2, TAB_WIDTH - 1, TABS_RECT.height - 2};
    bool active = group == activeGroup;
    if (active) {
      FillRect(canvas, tab, COLOR_WINDOW);
      DrawVLine(canvas, tab.x - 1, tab.y, tab.height, 0x8C98AE);
      DrawVLine(canvas, tab.x + tab.width, tab.y, tab.height, 0x8C98AE);
      DrawHLine(canvas, tab.x, tab.y - 1, tab.width, 0x8C98AE);
    }
    int32_t width = TextWidth(context.fonts, FontStyle::Regular, 10, TAB_GROUPS[group]);
    DrawLabel(context, tab.x + (tab.width - width) / 2, tab.y + 12, TAB_GROUPS[group],
              active ? COLOR_ACCENT : 0x3A4150, active ? FontStyle::Bold : FontStyle::Regular,
              10);
  }
}

DetailPage ContactPage(const Contact& contact) {
  DetailPage page;
  page.heading = FirstLast(contact.name);
  page.subheading = contact.company;
  page.fields = {{PhoneLabel(contact.phoneKind), contact.phone}, {"E-mail:", contact.email}};
  // Unlike phone and e-mail, the company row is dropped when empty.
  if (contact.company[0]) page.fields.push_back({"Company:", contact.company});
  return page;
}

}  // namespace

void ContactsReset(ContactsState* state) { *state = ContactsState{}; }

void DrawContacts(const DrawContext& context, const ContactsState& state) {
  int32_t highlight = state.list.highlight;
  // The page has no contact of its own but shows the highlighted one, so without a highlight the
  // list is drawn instead.
  if (state.detailOpen && highlight >= 0) {
    DrawDetailPage(context, ContactPage(CONTACTS[highlight]), ProgramId::Contacts);
    return;
  }
  // The active tab follows the highlight, and -1 leaves all tabs inactive.
  DrawTabs(context, highlight >= 0 ? GroupOf(CONTACTS[highlight]) : -1);
  DrawList(context, state.list, ContactsLayout(), [&](int32_t row, const Rect& rect, bool lit) {
    const Contact& contact = CONTACTS[row];
    if (lit) FillRect(context.canvas, rect, COLOR_HIGHLIGHT);
    uint32_t ink = lit ? COLOR_HIGHLIGHT_TEXT : COLOR_TEXT;
    std::string phone = std::string(contact.phone) + " " + contact.phoneKind;
    int32_t phoneWidth = TextWidth(context.fonts, FontStyle::Regular, TEXT_SIZE, phone);
    DrawLabel(context, rect.x + rect.width - phoneWidth - 4, rect.y + 13, phone,
              lit ? COLOR_HIGHLIGHT_TEXT : COLOR_GRAY_TEXT);
    // The 14 is the 4-pixel margin on each side plus a gap of 6 between name and number.
    std::string name = ElideText(context.fonts, FontStyle::Regular, TEXT_SIZE, contact.name,
                                 rect.width - phoneWidth - 14);
    DrawLabel(context, rect.x + 4, rect.y + 13, name, ink);
    if (!lit) DrawHLine(context.canvas, rect.x, rect.y + rect.height - 1, rect.width, 0xEEF0F4);
  });
}

Request ContactsPen(ContactsState* state, PenPhase phase, int32_t x, int32_t y) {
  if (state->detailOpen) return NoRequest();
  if (phase == PenPhase::Down && RectContains(TABS_RECT, x, y)) {
    int32_t group = (x - TABS_LEFT) / TAB_WIDTH;
    // Division rounds toward zero, so a tap just left of the tabs would also compute group 0; x
    // has to be tested separately.
    if (x < TABS_LEFT || group >= TAB_COUNT) return NoRequest();
    // The first contact in the group, or the next one after it.
    int32_t target = CONTACT_COUNT - 1;
    for (int32_t i = 0; i < CONTACT_COUNT; ++i) {
      // Relies on CONTACTS being in name order. The >= lets an empty group fall through to the
      // next filled one, and with none left the last contact stays the target.
      if (GroupOf(CONTACTS[i]) >= group) {
        target = i;
        break;
      }
    }
    state->list.highlight = target;
    ListLayout layout = ContactsLayout();
    // Jumping puts the group's first name at the top, as far as the list allows.
    state->list.scroll = target * layout.rowHeight;
    ListShowRow(&state->list, layout, target);
    return Redraw();
  }
  // Only tells whether a row was activated; the page itself is drawn from list.highlight.
  int32_t activated = -1;
  Request request = ListPen(&state->list, ContactsLayout(), phase, x, y, &activated);
  if (activated < 0) return request;
  state->detailOpen = true;
  return Redraw();
}

Request ContactsKey(ContactsState* state, uint8_t key) {
  if (state->detailOpen) {
    // Other keys are swallowed, so the highlight cannot move beneath the open page.
    if (key != VK_LEFT && key != VK_ACTION && key != VK_RETURN) return NoRequest();
    state->detailOpen = false;
    return Redraw();
  }
  if ((key == VK_ACTION || key == VK_RETURN || key == VK_RIGHT) && state->list.highlight >= 0) {
    state->detailOpen = true;
    return Redraw();
  }
  return ListKey(&state->list, ContactsLayout(), key);
}

// Returns true only if a page was open. Highlight and scroll are kept, so the list reappears where
// it was.
bool ContactsBack(ContactsState* state) {
  bool wasOpen = state->detailOpen;
  state->detailOpen = false;
  return wasOpen;
}
