#include "agent/agent_memory.h"

#include "agent/ce_platform.h"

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
