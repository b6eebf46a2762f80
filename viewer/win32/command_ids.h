#pragma once
// The viewer's command identifiers: the toolbar's buttons and their
// string-table ids are the same numbers.
#include <cstdint>

constexpr int32_t IDM_REFRESH = 40001;
constexpr int32_t IDM_ABOUT = 40002;
constexpr int32_t IDM_HELP = 40003;
constexpr int32_t IDM_SCREENDUMP = 40004;
constexpr int32_t IDM_SCALE1 = 40005;
constexpr int32_t IDM_SCALE2 = 40006;
constexpr int32_t IDM_SKIN = 40007;
constexpr int32_t IDM_RECORD = 40008;
constexpr int32_t IDM_PLAY = 40009;
constexpr int32_t IDM_STOP = 40010;
constexpr int32_t IDM_LOWCOLOR = 40011;
constexpr int32_t IDM_HIGHCOLOR = 40012;
