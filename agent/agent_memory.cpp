#include "agent/agent_memory.h"

#include "agent/ce_platform.h"
#include "agent/lzw_encoder.h"

uint8_t* AgentAllocate(uint32_t bytes) {
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT, PAGE_READWRITE));
}

void AgentRelease(void* block) {
  if (block == nullptr || block == reinterpret_cast<void*>(~uintptr_t{0})) return;
  VirtualFree(block, 0, MEM_RELEASE);
}

uint8_t* AgentAllocateFixed(uint32_t bytes) {
  return static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, bytes));
}

void AgentReleaseFixed(void* block) {
  if (block == nullptr) return;
  LocalFree(block);
}

// The encoder's tables live for one request and are filled before use:
// fixed local memory, like the payload buffer, which needs no fresh zeroed
// pages each time.
uint8_t* LzwObtainTables(uint32_t bytes) { return AgentAllocateFixed(bytes); }

void LzwGiveBackTables(uint8_t* tables) { AgentReleaseFixed(tables); }
