#pragma once
// The viewer's large buffers: zero-filled blocks, released with BlockRelease,
// which ignores a null block and the all-ones value.
#include <cstddef>
#include <cstdint>

uint8_t* BlockAllocate(size_t bytes);
void BlockRelease(void* block);
