#pragma once
// The agent's memory routines. Large buffers are virtual memory committed
// read/write; the per-request payload buffer is fixed local memory. Callers
// own what they obtain and give it back with the matching release; both
// releases accept null (and the virtual one the all-ones value) and do nothing.
// Safe to call from any agent thread.
#include <cstdint>

uint8_t* AgentAllocate(uint32_t bytes);
void AgentRelease(void* block);

uint8_t* AgentAllocateFixed(uint32_t bytes);
void AgentReleaseFixed(void* block);
