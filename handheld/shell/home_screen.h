#pragma once
// The Today screen: the date, the owner, and one entry per program with a
// one-line summary of what it holds. A tap on an entry, or the action key on
// the highlighted one, starts that program.
#include <cstdint>
#include <string>

#include "handheld/shell/shell_ui.h"

constexpr int32_t HOME_ENTRIES = 5;

struct HomeState {
  int32_t highlight = 0;
  int32_t pressed = -1;  // the entry under the pen while it is down
};

// The second line of each entry, in the order of HomeEntryProgram.
struct HomeSummary {
  std::string lines[HOME_ENTRIES];
};

ProgramId HomeEntryProgram(int32_t entry);
// Entry under a point, or -1.
int32_t HomeEntryAt(int32_t x, int32_t y);
void DrawHome(const DrawContext& context, const HomeState& state, const std::string& owner,
              const HomeSummary& summary);
Request HomePen(HomeState* state, PenPhase phase, int32_t x, int32_t y);
Request HomeKey(HomeState* state, uint8_t key);
