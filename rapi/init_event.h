#pragma once
// The event CeRapiInitEx hands out in RAPIINIT.heRapiInit: signalled once, by
// the client's background thread, when the host has answered. On Windows it
// is a real Win32 event (manual reset), so the viewer can wait on it with
// WaitForSingleObject; elsewhere it is an object of this layer's own, waited
// on with RapiWaitForInit.
//
// Threads: signal from one thread, wait from any. Memory: the client creates
// it in CeRapiInitEx and destroys it in CeRapiUninit; the handle must not be
// used after that.
#include <cstdint>

void* InitEventCreate();
void InitEventSignal(void* event);
// True when the event was signalled within timeoutMs.
bool InitEventWait(void* event, uint32_t timeoutMs);
void InitEventDestroy(void* event);
