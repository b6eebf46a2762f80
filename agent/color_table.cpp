#include "agent/color_table.h"

#include "agent/agent_state.h"

uint8_t ColorIndexFor(uint16_t v) {
  const int32_t f1 = (v >> 10) & 31;
  const int32_t f2 = (v >> 5) & 31;
  const int32_t f3 = v & 31;
  const int32_t bright = (f1 + f2 + f3) / 3 >= 31 ? 8 : 0;
  const int32_t red = (v >> 14) & 1;
  const int32_t green = (v >> 9) & 1;
  const int32_t blue = (v >> 4) & 1;
  return static_cast<uint8_t>(bright | (red << 2) | (green << 1) | blue);
}

void BuildColorTable(uint8_t* table) {
  for (uint32_t v = 0; v < COLOR_TABLE_BYTES; ++v) table[v] = ColorIndexFor(static_cast<uint16_t>(v));
}
