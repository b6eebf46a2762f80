// A handheld library whose export returns at once without releasing the
// stream it was handed: the host must still end the connection.
#include "agent/ce_platform.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) HRESULT Tidewell(DWORD, BYTE*, DWORD*, BYTE**,
                                                                  IRAPIStream*) {
  return S_OK;
}
