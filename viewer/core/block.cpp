/*
 * Takes blocks from calloc, so they go back through BlockRelease and never through delete.
 */
#include "viewer/core/block.h"

#include <cstdlib>

uint8_t* BlockAllocate(size_t bytes) { return static_cast<uint8_t*>(std::calloc(1, bytes)); }

void BlockRelease(void* block) {
  if (block == nullptr || block == reinterpret_cast<void*>(~uintptr_t{0})) return;
  std::free(block);
}
