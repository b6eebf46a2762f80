// A stand-in for the desktop's rapi.dll: the four remote-API calls the viewer
// takes from the platform's library, exported under the platform's names with
// its calling convention and answered by this project's TCP client. Placed
// beside kestrane.exe it lets the viewer's dynamic binding run end to end
// under Wine. It finds the handheld host through KESTRANE_RAPI_DLL_TARGET
// ("PORT" or "HOST:PORT"), never through KESTRANE_HANDHELD, whose presence
// tells the viewer not to use a rapi.dll at all.
//
// The exports are named in rapi_dll.def; the functions here carry our own
// names so that they do not clash with the client's declarations.
#include <cstdint>

#include "protocol/platform_call.h"
#include "rapi/rapi_client.h"

extern "C" {

int32_t PLATFORM_CALL KestraneRapiInitEx(RAPIINIT* init) { return CeRapiInitEx(init); }

int32_t PLATFORM_CALL KestraneRapiInvoke(const wchar_t* dllPath, const wchar_t* functionName,
                                         uint32_t inputSize, const uint8_t* input,
                                         uint32_t* outputSize, uint8_t** output,
                                         IRAPIStream** stream, uint32_t reserved) {
  return CeRapiInvoke(dllPath, functionName, inputSize, input, outputSize, output, stream,
                      reserved);
}

int32_t PLATFORM_CALL KestraneRapiFreeBuffer(void* buffer) { return CeRapiFreeBuffer(buffer); }

int32_t PLATFORM_CALL KestraneRapiUninit() { return CeRapiUninit(); }

}  // extern "C"
