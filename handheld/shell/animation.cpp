/*
 * Turns an animation's text form into a kind and a period, a time into a frame number, and a frame
 * number into pixels. ParseAnimation fills the AnimationSpec, AnimationFrame divides the time by
 * its period, and DrawAnimation passes the frame to the helper for the kind. Nothing is remembered
 * between frames, so they can be skipped or drawn in any order. ScrollPicture is a separate entry
 * that shares only the scroll step with the list animation.
 */
#include "handheld/shell/animation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/host_port.h"
#include "handheld/shell/program_data.h"

namespace {

struct AnimationName {
  const char* name;
  AnimationKind kind;
  // Used when the text names an animation without a ":period" part.
  int64_t defaultPeriodMs;
};

constexpr AnimationName NAMES[] = {
    {"bounce", AnimationKind::Bounce, 40},
    {"noise", AnimationKind::Noise, 100},
    {"scroll", AnimationKind::Scroll, 50},
    {"clock", AnimationKind::Clock, 100},
};

constexpr int32_t BOX_SIZE = 48;
constexpr int32_t SCROLL_STEP = 3;   // pixels a frame
constexpr int32_t SCROLL_ROW = 20;

// Parses "100", "100ms" or "2s" as milliseconds.
bool ParsePeriod(const std::string& text, int64_t* periodMs) {
  // When the text is all digits the search returns npos; taking the smaller of that and the size
  // keeps the substr for the unit from throwing. "100ms" gives 3, "100" also gives 3 and an empty
  // unit.
  const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  int64_t value = 0;
  // This limit of 60,000,000 is looser than the real one and keeps the multiplication by 1000 for
  // seconds far inside int64_t. ParseAnimation checks the final range, once the unit has been
  // applied.
  if (!ParseWholeNumber(text.substr(0, digits), 0, MAX_ANIMATION_PERIOD_MS * 1000, &value)) {
    return false;
  }
  const std::string unit = text.substr(digits);
  if (unit == "s") {
    value *= 1000;
  } else if (!unit.empty() && unit != "ms") {
    return false;
  }
  *periodMs = value;
  return true;
}

// Position along a back-and-forth path of the given length.
int32_t PingPong(int64_t step, int32_t length) {
  // A path without length would make the modulo below divide by zero.
  if (length <= 0) return 0;
  // A full cycle goes there and back in 2 * length steps. With length 10, step 13 lands on 20 - 13
  // = 7, on the way back.
  int64_t cycle = step % (2 * static_cast<int64_t>(length));
  return static_cast<int32_t>(cycle < length ? cycle : 2 * length - cycle);
}

uint32_t HueColor(int64_t frame) {
  // Six stretches of 32 frames around the colour wheel.
  int32_t position = static_cast<int32_t>(frame % 192);
  int32_t stretch = position / 32;
  // Dividing by 31 rather than 32 lets the last frame of a stretch reach 255 exactly, so the next
  // stretch starts on the same colour. Frame 47 is in stretch 1 with rise 15 * 255 / 31 = 123 and
  // fall 132, which gives red 132, green 255, blue 0.
  uint32_t rise = static_cast<uint32_t>((position % 32) * 255 / 31);
  uint32_t fall = 255 - rise;
  const uint32_t r[6] = {255, fall, 0, 0, rise, 255};
  const uint32_t g[6] = {rise, 255, 255, fall, 0, 0};
  const uint32_t b[6] = {0, 0, rise, 255, 255, fall};
  return (r[stretch] << 16) | (g[stretch] << 8) | b[stretch];
}

void DrawBounce(Canvas* canvas, int64_t frame) {
  // The two axes move at 5 and 3 pixels a frame and turn back independently. The path lengths
  // leave out the box's own size, so the whole box stays on the screen.
  int32_t x = PingPong(frame * 5, SCREEN_W - BOX_SIZE);
  int32_t y = PingPong(frame * 3, SCREEN_H - BOX_SIZE);
  uint32_t color = HueColor(frame);
  Rect box{x, y, BOX_SIZE, BOX_SIZE};
  FillRoundRect(canvas, box, 8, MixRgb(color, 0x000000, 90));
  Rect inner = RectInset(box, 2);
  FillGradientV(canvas, inner, MixRgb(color, 0xFFFFFF, 110), color);
  FillDiscAA(canvas, static_cast<float>(x + 16), static_cast<float>(y + 15), 6.0f,
             MixRgb(color, 0xFFFFFF, 200));
}

void DrawNoise(Canvas* canvas, int64_t frame) {
  // xorshift32, seeded by the frame number.
  uint32_t state = static_cast<uint32_t>(static_cast<uint64_t>(frame) * 2654435761u) ^ 0x9E3779B9u;
  // Xorshift never leaves zero, so a zero seed would paint every pixel black.
  if (state == 0) state = 1;
  for (int32_t i = 0; i < canvas->width * canvas->height; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    canvas->pixels[i] = static_cast<uint16_t>(state >> 8);
  }
}

void DrawScrollingList(const DrawContext& context, int64_t frame) {
  Canvas* canvas = context.canvas;
  FillRect(canvas, CONTENT_RECT, COLOR_WINDOW);
  Rect saved = CanvasPushClip(canvas, CONTENT_RECT);
  // Frame 10 gives offset 30: the first row is 1 and the shift 10, so row 1 starts 10 pixels above
  // the content area.
  int64_t offset = frame * SCROLL_STEP;
  int64_t firstRow = offset / SCROLL_ROW;
  int32_t shift = static_cast<int32_t>(offset % SCROLL_ROW);
  // The extra rows cover the strip that the shift uncovers at the bottom; the clip cuts off
  // whatever sticks out at either end.
  for (int32_t i = 0; i <= CONTENT_RECT.height / SCROLL_ROW + 1; ++i) {
    int64_t row = firstRow + i;
    int32_t y = CONTENT_RECT.y + i * SCROLL_ROW - shift;
    // The contacts repeat endlessly. The index needs a non-negative row, which DrawAnimation
    // ensures by dropping the frame's sign.
    const Contact& contact = CONTACTS[row % CONTACT_COUNT];
    if (row % 2 == 1) FillRect(canvas, Rect{0, y, SCREEN_W, SCROLL_ROW}, 0xF2F5FA);
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(row % 1000) + 1);
    DrawLabel(context, 6, y + 14, number, COLOR_GRAY_TEXT, FontStyle::Regular, 10);
    DrawLabel(context, 40, y + 14, contact.name, COLOR_TEXT);
    int32_t width = TextWidth(context.fonts, FontStyle::Regular, TEXT_SIZE, contact.phone);
    DrawLabel(context, SCREEN_W - width - 6, y + 14, contact.phone, COLOR_ACCENT);
  }
  CanvasPopClip(canvas, saved);
}

void DrawStopwatch(const DrawContext& context, const AnimationSpec& animation, int64_t frame) {
  // Wraps after an hour so that the minutes keep two digits. Frame 615 at 100 ms is 61500 ms and
  // shows as 01:01.50.
  int64_t elapsed = (frame * animation.periodMs) % (3600 * 1000);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d.%02d", static_cast<int>(elapsed / 60000),
                static_cast<int>(elapsed / 1000 % 60), static_cast<int>(elapsed / 10 % 100));
  Rect panel{40, 226, 160, 52};
  FillRoundRect(context.canvas, panel, 8, 0x0C2C72);
  FillGradientV(context.canvas, RectInset(panel, 2), 0x2F63B8, 0x102E70);
  int32_t width = TextWidth(context.fonts, FontStyle::Bold, 24, text);
  DrawLabel(context, panel.x + (panel.width - width) / 2, panel.y + 36, text, 0xFFFFFF,
            FontStyle::Bold, 24);
}

}  // namespace

bool ParseAnimation(const std::string& text, AnimationSpec* animation, std::string* error) {
  *animation = AnimationSpec{};
  if (text.empty()) return true;
  size_t colon = text.find(':');
  std::string name = text.substr(0, colon);
  const AnimationName* found = nullptr;
  for (const AnimationName& entry : NAMES) {
    if (name == entry.name) found = &entry;
  }
  if (!found) {
    if (error) *error = "unknown animation \"" + name + "\" (bounce, noise, scroll or clock)";
    return false;
  }
  int64_t period = found->defaultPeriodMs;
  if (colon != std::string::npos &&
      (!ParsePeriod(text.substr(colon + 1), &period) || period < MIN_ANIMATION_PERIOD_MS ||
       period > MAX_ANIMATION_PERIOD_MS)) {
    if (error) {
      *error = "bad animation period \"" + text.substr(colon + 1) +
               "\" (10ms to 60s, e.g. " + name + ":100ms)";
    }
    return false;
  }
  // Set only after name and period have both passed, so a failed parse leaves the spec at None
  // with period 0. "bounce:2s" ends as Bounce with 2000.
  animation->kind = found->kind;
  animation->periodMs = period;
  return true;
}

int64_t AnimationFrame(const AnimationSpec& animation, int64_t nowMs) {
  if (animation.kind == AnimationKind::None || animation.periodMs <= 0) return 0;
  int64_t frame = nowMs / animation.periodMs;
  // Rounds down instead of towards zero: with a period of 100, -50 belongs to frame -1. Plain
  // division would make frame 0 last two periods around time zero.
  return nowMs < 0 && nowMs % animation.periodMs != 0 ? frame - 1 : frame;
}

void DrawAnimation(const DrawContext& context, const AnimationSpec& animation, int64_t frame) {
  if (frame < 0) frame = -frame;  // the pictures want a non-negative step
  switch (animation.kind) {
    case AnimationKind::None: break;
    case AnimationKind::Bounce: DrawBounce(context.canvas, frame); break;
    case AnimationKind::Noise: DrawNoise(context.canvas, frame); break;
    case AnimationKind::Scroll: DrawScrollingList(context, frame); break;
    case AnimationKind::Clock: DrawStopwatch(context, animation, frame); break;
  }
}

void ScrollPicture(Canvas* canvas, const uint16_t* picture, int64_t frame) {
  if (frame < 0) frame = -frame;
  // Row 0 shows the picture's row at the shift, and rows past the bottom wrap to its top. The
  // picture must have the canvas's width and height with no padding between rows, must not overlap
  // the canvas's pixels, and the height must not be zero.
  int32_t shift = static_cast<int32_t>((frame * SCROLL_STEP) % canvas->height);
  for (int32_t y = 0; y < canvas->height; ++y) {
    int32_t from = (y + shift) % canvas->height;
    std::memcpy(canvas->pixels + static_cast<size_t>(y) * canvas->width,
                picture + static_cast<size_t>(from) * canvas->width,
                static_cast<size_t>(canvas->width) * sizeof(uint16_t));
  }
}
