// The LZW encoder's tables for desktop programs (kestrane-cli, tests,
// benchmarks): from the heap.
#include <cstdlib>

#include "agent/lzw_encoder.h"

uint8_t* LzwObtainTables(uint32_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes)); }

void LzwGiveBackTables(uint8_t* tables) { std::free(tables); }
