#pragma once
// Scripted animations for load tests: each frame is a pure function of the
// frame number, frame = nowMs / period, so a given time always gives the
// same pixels. Grammar: see ShellOptions.animation in shell.h.
#include <cstdint>
#include <string>

#include "handheld/shell/shell_ui.h"

enum class AnimationKind : uint8_t { None, Bounce, Noise, Scroll, Clock };

struct AnimationSpec {
  AnimationKind kind = AnimationKind::None;
  int64_t periodMs = 0;
};

constexpr int64_t MIN_ANIMATION_PERIOD_MS = 10;
constexpr int64_t MAX_ANIMATION_PERIOD_MS = 60000;

// "" is no animation; false and a reason in *error for anything not in the grammar.
bool ParseAnimation(const std::string& text, AnimationSpec* animation, std::string* error);
int64_t AnimationFrame(const AnimationSpec& animation, int64_t nowMs);
// Draws the frame over what the shell drew (bounce, clock), over the content
// area (scroll) or over everything (noise). Needs fonts only for scroll and
// clock.
void DrawAnimation(const DrawContext& context, const AnimationSpec& animation, int64_t frame);
// The scroll animation moves a picture (image mode) instead of a list.
void ScrollPicture(Canvas* canvas, const uint16_t* picture, int64_t frame);
