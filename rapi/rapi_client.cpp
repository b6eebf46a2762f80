// Placeholder until the loopback client lands: every call fails.
#include "rapi/rapi_client.h"

int32_t CeRapiInitEx(RAPIINIT* init) {
  if (init) init->hrRapiInit = RAPI_E_FAIL;
  return RAPI_E_FAIL;
}
int32_t CeRapiInvoke(const wchar_t*, const wchar_t*, uint32_t, const uint8_t*, uint32_t*,
                     uint8_t**, IRAPIStream** stream, uint32_t) {
  if (stream) *stream = nullptr;
  return RAPI_E_FAIL;
}
int32_t CeRapiFreeBuffer(void*) { return 0; }
int32_t CeRapiUninit() { return 0; }
bool RapiWaitForInit(const RAPIINIT&, uint32_t) { return false; }
