// A handheld library whose DllMain refuses to attach, for the host's 1064.
#include "agent/ce_platform.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

extern "C" __attribute__((visibility("default"))) HRESULT Tidewell(DWORD, BYTE*, DWORD*, BYTE**,
                                                                  IRAPIStream* stream) {
  if (stream != nullptr) stream->Release();
  return S_OK;
}
