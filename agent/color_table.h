#pragma once
// The low-colour quantisation: every raw 16-bit frame-buffer value mapped to
// a 4-bit index of LOW_COLOR_PALETTE. Built once by the export's set-up.
#include <cstdint>

// The index for one raw value v. The fields are cut at bits 10, 5 and 0 (not
// the 5-6-5 fields of the pixel format) and bit 15 is ignored, so only
// indices 0-7 and 15 occur.
uint8_t ColorIndexFor(uint16_t value);

// Fills all 65 536 entries of `table` (owned by the caller).
void BuildColorTable(uint8_t* table);
