#include "viewer/win32/painting.h"

#include "viewer/win32/gdi_guards.h"

namespace {

constexpr int NOTICE_HEIGHT = 22;
constexpr COLORREF NOTICE_BACKGROUND = RGB(32, 32, 32);
constexpr COLORREF NOTICE_TEXT = RGB(255, 255, 255);

// What the paint has covered so far; whatever is left at the end is filled
// with the background, so no area keeps a picture from an earlier layout.
class Uncovered {
 public:
  explicit Uncovered(const RECT& client) : region_(CreateRectRgnIndirect(&client)) {}
  ~Uncovered() {
    if (region_ != nullptr) DeleteObject(region_);
  }
  Uncovered(const Uncovered&) = delete;
  Uncovered& operator=(const Uncovered&) = delete;

  void cover(int x, int y, int width, int height) {
    if (region_ == nullptr) return;
    HRGN piece = CreateRectRgn(x, y, x + width, y + height);
    if (piece == nullptr) return;
    CombineRgn(region_, region_, piece, RGN_DIFF);
    DeleteObject(piece);
  }
  void fill(HDC target) const {
    if (region_ != nullptr) FillRgn(target, region_, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }

 private:
  HRGN region_;
};

// Stretches the whole bitmap to (x, y, width, height) of the window.
// True when it was drawn.
bool DrawBitmap(HDC target, HDC memory, HBITMAP bitmap, int x, int y, int width, int height,
                Uncovered& uncovered) {
  if (bitmap == nullptr) return false;
  BITMAP size{};
  if (GetObjectA(bitmap, sizeof(size), &size) == 0) return false;
  SelectedObject selected(memory, bitmap);
  if (!StretchBlt(target, x, y, width, height, memory, 0, 0, size.bmWidth, size.bmHeight,
                  SRCCOPY)) {
    return false;
  }
  uncovered.cover(x, y, width, height);
  return true;
}

// What one paint draws from, and where the notice's text comes from.
struct PaintSources {
  HINSTANCE instance;
  const ViewerDisplay& display;
  const ViewerSession& session;
};

// The line that says where the session stands, across the screen's foot.
void DrawNotice(HDC target, const PaintSources& from, int x, int y, int width, int height) {
  const int id = SessionNoticeId(from.session);
  if (id == 0) return;
  char text[80] = {};
  if (LoadStringA(from.instance, static_cast<UINT>(id), text, sizeof(text)) <= 0) return;
  RECT band = {x, y + height - NOTICE_HEIGHT, x + width, y + height};
  HBRUSH brush = CreateSolidBrush(NOTICE_BACKGROUND);
  if (brush != nullptr) {
    FillRect(target, &band, brush);
    DeleteObject(brush);
  }
  SelectedObject font(target, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(target, TRANSPARENT);
  SetTextColor(target, NOTICE_TEXT);
  DrawTextA(target, text, -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// While the handheld is away the last screen shows greyed.
HBITMAP ScreenBitmap(const PaintSources& from) {
  const DisplayBuffers& buffers = from.display.buffers;
  if (from.session.phase == LinkPhase::Lost && buffers.greyedDib != nullptr) {
    return buffers.greyedDib;
  }
  return CurrentDisplayBitmap(buffers, from.display.view.colorMode);
}

RECT RectOf(const ClientRect& area) { return RECT{area.left, area.top, area.right, area.bottom}; }

void DrawScreen(HDC target, HDC memory, const PaintSources& from, const RECT& screen,
                Uncovered& uncovered) {
  const int width = screen.right - screen.left;
  const int height = screen.bottom - screen.top;
  if (!DrawBitmap(target, memory, ScreenBitmap(from), screen.left, screen.top, width, height,
                  uncovered)) {
    // No bitmap yet (the first paint): the background now, so the notice stays.
    FillRect(target, &screen, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    uncovered.cover(screen.left, screen.top, width, height);
  }
  DrawNotice(target, from, screen.left, screen.top, width, height);
}

// Each piece is drawn only when the paint rectangle `u` reaches it; a frame
// update, which invalidates the screen area alone, then blits nothing else.
// The right piece starts a column inside the screen, so the screen is drawn
// after the pieces; the opening's strip under the screen is black.
void PaintWithSkin(HDC target, HDC memory, const PaintSources& from, const RECT& u,
                   Uncovered& uncovered) {
  const ViewState& view = from.display.view;
  RECT overlap{};
  for (int32_t i = 0; i < SKIN_PIECE_COUNT; ++i) {
    const CasePiece& piece = SKIN_PIECES[i];
    const RECT area = RectOf(ClientRectOfPicture(view, piece.x, piece.y, piece.width, piece.height));
    if (!IntersectRect(&overlap, &u, &area)) continue;
    DrawBitmap(target, memory, from.display.skin.pieces[i], area.left, area.top,
               area.right - area.left, area.bottom - area.top, uncovered);
  }
  const RECT screen = RectOf(ScreenAreaFor(view));
  const int openingRight = PictureToClient(SKIN_OPENING_RIGHT, view);
  const RECT strip = {screen.left, screen.bottom, openingRight,
                      view.toolbarHeight + PictureToClient(SKIN_OPENING_BOTTOM, view)};
  if (IntersectRect(&overlap, &u, &strip)) {
    FillRect(target, &strip, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    uncovered.cover(strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top);
  }
  const RECT opening = {screen.left, screen.top, openingRight, screen.bottom};
  if (IntersectRect(&overlap, &u, &opening)) DrawScreen(target, memory, from, screen, uncovered);
}

}  // namespace

void PaintMainWindow(HWND window, HINSTANCE instance, const ViewerDisplay& display,
                     const ViewerSession& session) {
  const PaintSources from{instance, display, session};
  PaintSession paint(window);
  MemoryDc memory(paint.dc());
  if (memory.get() == nullptr) return;
  const ViewState& view = display.view;
  RECT client{};
  GetClientRect(window, &client);
  client.top = view.toolbarHeight;  // the toolbar paints its own band
  Uncovered uncovered(client);
  // A fitted zoom between whole scales: averaged, not every n-th pixel dropped.
  if (ShownZoom(view) % ZOOM_ONE != 0) {
    SetStretchBltMode(paint.dc(), HALFTONE);
    SetBrushOrgEx(paint.dc(), 0, 0, nullptr);
  }
  if (view.skin) {
    PaintWithSkin(paint.dc(), memory.get(), from, paint.area(), uncovered);
  } else {
    DrawScreen(paint.dc(), memory.get(), from, RectOf(ScreenAreaFor(view)), uncovered);
  }
  // Clipped to the invalid region: only what this paint had to draw is filled.
  uncovered.fill(paint.dc());
}
