#include "rapi/init_event.h"

// The viewer waits on this handle with WaitForSingleObject, so it has to be
// a kernel event.
#include <windows.h>

void* InitEventCreate() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

void InitEventSignal(void* event) {
  if (event != nullptr) SetEvent(static_cast<HANDLE>(event));
}

bool InitEventWait(void* event, uint32_t timeoutMs) {
  if (event == nullptr) return false;
  return WaitForSingleObject(static_cast<HANDLE>(event), timeoutMs) == WAIT_OBJECT_0;
}

void InitEventDestroy(void* event) {
  if (event != nullptr) CloseHandle(static_cast<HANDLE>(event));
}
