#pragma once
// The case's geometry as constants and tables, made from case_layout.def so
// that the C++ programs and the Python tools read the same numbers.
#include <cstdint>

struct CasePiece {
  const char* name;  // the bitmap resource is "kestrane_" + name
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// One clickable button, in unscaled picture pixels; covers
// x <= px < x + width and y <= py < y + height.
struct HotSpot {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  uint8_t key;  // virtual-key code it produces; 0 in entry 0, which closes the viewer
};

#define CASE_PICTURE(w, h)                 \
  constexpr int32_t SKIN_PICTURE_WIDTH = w; \
  constexpr int32_t SKIN_PICTURE_HEIGHT = h;
#define CASE_SCREEN(x, y)             \
  constexpr int32_t SKIN_SCREEN_X = x; \
  constexpr int32_t SKIN_SCREEN_Y = y;
#define CASE_OPENING(right, bottom)             \
  constexpr int32_t SKIN_OPENING_RIGHT = right; \
  constexpr int32_t SKIN_OPENING_BOTTOM = bottom;
#define CASE_PIECE(name, x, y, w, h)
#define CASE_HOT_SPOT(name, x, y, w, h, key)
#include "viewer/core/case_layout.def"
#undef CASE_PICTURE
#undef CASE_SCREEN
#undef CASE_OPENING
#undef CASE_PIECE
#undef CASE_HOT_SPOT

#define CASE_PICTURE(w, h)
#define CASE_SCREEN(x, y)
#define CASE_OPENING(right, bottom)
#define CASE_PIECE(name, x, y, w, h) CasePiece{#name, x, y, w, h},
#define CASE_HOT_SPOT(name, x, y, w, h, key)
inline constexpr CasePiece SKIN_PIECES[] = {
#include "viewer/core/case_layout.def"
};
#undef CASE_PIECE
#undef CASE_HOT_SPOT
#define CASE_PIECE(name, x, y, w, h)
#define CASE_HOT_SPOT(name, x, y, w, h, key) HotSpot{x, y, w, h, key},
inline constexpr HotSpot HOT_SPOTS[] = {
#include "viewer/core/case_layout.def"
};
#undef CASE_PICTURE
#undef CASE_SCREEN
#undef CASE_OPENING
#undef CASE_PIECE
#undef CASE_HOT_SPOT

constexpr int32_t SKIN_PIECE_COUNT = sizeof(SKIN_PIECES) / sizeof(SKIN_PIECES[0]);
constexpr int32_t HOT_SPOT_COUNT = sizeof(HOT_SPOTS) / sizeof(HOT_SPOTS[0]);
