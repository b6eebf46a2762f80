// A stand-in for the handheld's coredll.dll, as a Windows DLL: the core
// services the agent imports, under their Windows CE names (standin_coredll.def).
// Threads, waits, interlocked exchange and memory are done by the desktop's
// kernel32; pen and key injection, debug output and message boxes are only
// recorded, so that a test sees them and the desktop's own input is left
// alone. The test program reads the record through StandInLog.
//
// Any thread may call in; the record is guarded by one critical section.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

CRITICAL_SECTION guard;
std::string record;
volatile LONG liveVirtualBlocks = 0;
volatile LONG liveLocalBlocks = 0;

void note(const std::string& line) {
  EnterCriticalSection(&guard);
  record += line;
  record += '\n';
  LeaveCriticalSection(&guard);
}

std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0,
                   unsigned d = 0, unsigned e = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c, d, e);
  return text;
}

// Debug text is wide; the agent writes ASCII only, anything else shows as '?'.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    if (*text == L'\n') {
      out += "\\n";
    } else {
      out += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
  }
  return out;
}

// Windows CE has eight levels, 0 (time critical) to 7 (idle).
int desktopPriority(int cePriority) {
  static const int LEVELS[8] = {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST,
                                THREAD_PRIORITY_ABOVE_NORMAL,  THREAD_PRIORITY_NORMAL,
                                THREAD_PRIORITY_BELOW_NORMAL,  THREAD_PRIORITY_LOWEST,
                                THREAD_PRIORITY_LOWEST,        THREAD_PRIORITY_IDLE};
  return cePriority >= 0 && cePriority < 8 ? LEVELS[cePriority] : THREAD_PRIORITY_NORMAL;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&guard);
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&guard);
  return TRUE;
}

HANDLE WINAPI StandIn_CreateThread(LPVOID, DWORD stackSize, LPTHREAD_START_ROUTINE start,
                                   LPVOID parameter, DWORD flags, DWORD* threadId) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, stackSize, start, parameter, flags, &id);
  if (threadId != nullptr) *threadId = id;
  note(thread != nullptr ? "CreateThread" : "CreateThread failed");
  return thread;
}

BOOL WINAPI StandIn_SetThreadPriority(HANDLE thread, int priority) {
  note(format("SetThreadPriority %d", static_cast<unsigned>(priority)));
  return SetThreadPriority(thread, desktopPriority(priority));
}

BOOL WINAPI StandIn_CloseHandle(HANDLE handle) { return CloseHandle(handle); }

void WINAPI StandIn_Sleep(DWORD milliseconds) { Sleep(milliseconds); }

DWORD WINAPI StandIn_WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForSingleObject(handle, milliseconds);
}

LONG WINAPI StandIn_InterlockedExchange(LONG volatile* target, LONG value) {
  return InterlockedExchange(target, value);
}

LPVOID WINAPI StandIn_VirtualAlloc(LPVOID address, DWORD size, DWORD type, DWORD protect) {
  LPVOID block = VirtualAlloc(address, size, type, protect);
  if (block != nullptr) InterlockedIncrement(&liveVirtualBlocks);
  return block;
}

BOOL WINAPI StandIn_VirtualFree(LPVOID address, DWORD size, DWORD type) {
  const BOOL freed = VirtualFree(address, size, type);
  if (freed) InterlockedDecrement(&liveVirtualBlocks);
  return freed;
}

HLOCAL WINAPI StandIn_LocalAlloc(UINT flags, UINT bytes) {
  HLOCAL block = LocalAlloc(flags, bytes);
  if (block != nullptr) InterlockedIncrement(&liveLocalBlocks);
  return block;
}

HLOCAL WINAPI StandIn_LocalFree(HLOCAL block) {
  HLOCAL left = LocalFree(block);
  if (block != nullptr && left == nullptr) InterlockedDecrement(&liveLocalBlocks);
  return left;
}

void WINAPI StandIn_mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extra) {
  note(format("mouse_event 0x%X %u %u %u %u", flags, dx, dy, data, extra));
}

void WINAPI StandIn_keybd_event(BYTE key, BYTE scan, DWORD flags, DWORD extra) {
  note(format("keybd_event 0x%02X 0x%02X 0x%X %u", key, scan, flags, extra));
}

void WINAPI StandIn_OutputDebugStringW(LPCWSTR text) { note("debug " + narrow(text)); }

int WINAPI StandIn_MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  note("MessageBoxW " + narrow(caption) + ": " + narrow(text) + format(" 0x%X", type));
  return IDOK;
}

void* StandIn_memcpy(void* to, const void* from, size_t count) { return memcpy(to, from, count); }
void* StandIn_memmove(void* to, const void* from, size_t count) {
  return memmove(to, from, count);
}
void* StandIn_memset(void* to, int value, size_t count) { return memset(to, value, count); }

// The record so far, one call a line, as text (truncated to capacity - 1),
// then cleared. Returns the record's full length.
int32_t StandInLog(char* text, int32_t capacity) {
  EnterCriticalSection(&guard);
  const int32_t length = static_cast<int32_t>(record.size());
  if (capacity > 0) {
    const int32_t copied = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(text, record.data(), static_cast<size_t>(copied));
    text[copied] = 0;
  }
  record.clear();
  LeaveCriticalSection(&guard);
  return length;
}

// Blocks the agent holds now: virtual memory, local memory.
void StandInLiveBlocks(int32_t* out) {
  out[0] = liveVirtualBlocks;
  out[1] = liveLocalBlocks;
}

}  // extern "C"
