#pragma once
// The handheld's core services for the agent: threads and their priority,
// Sleep, CloseHandle, WaitForSingleObject, InterlockedExchange, virtual and local memory,
// OutputDebugStringW and MessageBoxW, defined in core_services.cpp with C
// linkage (declared in
// agent/ce_platform.h). Pen and key injection are in input_injection.h.
//
// Memory: VirtualAlloc commits zero-filled memory and VirtualFree releases it
// (size 0 and MEM_RELEASE, the only form offered); LocalAlloc and LocalFree
// likewise. Every live block is counted, so that a long run shows a leak.
// Threads: CreateThread starts a real thread; its handle stays valid until
// CloseHandle, whether or not the thread has ended, and WaitForSingleObject
// on it returns once the thread has ended.
#include <cstdint>
#include <string>

struct CoreServiceCounts {
  uint32_t virtualBlocks = 0;
  uint64_t virtualBytes = 0;
  uint32_t localBlocks = 0;
  uint32_t liveThreads = 0;     // created and not yet returned
  uint32_t threadsCreated = 0;
  uint32_t openThreadHandles = 0;
};

CoreServiceCounts CoreServiceCountsNow();

// Text of the caller's wide string in UTF-8 (wchar_t is 32-bit here); a value
// that is no Unicode scalar becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text);
