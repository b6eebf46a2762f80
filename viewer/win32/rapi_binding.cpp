#include "viewer/win32/rapi_binding.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "protocol/platform_call.h"
#include "rapi/rapi_client.h"

namespace {

// The four calls as rapi.dll exports them: our declarations of the
// documented signatures (HRESULT, DWORD and BYTE as fixed-width integers),
// __stdcall on 32-bit x86.
using PlatformInitEx = int32_t(PLATFORM_CALL*)(RAPIINIT* init);
using PlatformInvoke = int32_t(PLATFORM_CALL*)(const wchar_t* dllPath, const wchar_t* functionName,
                                               uint32_t inputSize, const uint8_t* input,
                                               uint32_t* outputSize, uint8_t** output,
                                               IRAPIStream** stream, uint32_t reserved);
using PlatformFreeBuffer = int32_t(PLATFORM_CALL*)(void* buffer);
using PlatformUninit = int32_t(PLATFORM_CALL*)();

struct PlatformRapi {
  PlatformInitEx initEx = nullptr;
  PlatformInvoke invoke = nullptr;
  PlatformFreeBuffer freeBuffer = nullptr;
  PlatformUninit uninit = nullptr;
};

// Filled once by BindRemoteApi; read by the forwarders on the GUI thread.
PlatformRapi platform;

// The entry-point table holds plain C++ functions; these carry each call
// across to the library's convention.
int32_t initExThroughDll(RAPIINIT* init) { return platform.initEx(init); }

int32_t invokeThroughDll(const wchar_t* dllPath, const wchar_t* functionName, uint32_t inputSize,
                         const uint8_t* input, uint32_t* outputSize, uint8_t** output,
                         IRAPIStream** stream, uint32_t reserved) {
  return platform.invoke(dllPath, functionName, inputSize, input, outputSize, output, stream,
                         reserved);
}

int32_t freeBufferThroughDll(void* buffer) { return platform.freeBuffer(buffer); }

int32_t uninitThroughDll() { return platform.uninit(); }

template <typename Function>
bool take(HMODULE library, const char* name, Function* function) {
  const FARPROC found = GetProcAddress(library, name);
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(found));
  return found != nullptr;
}

// The application's folder and the system folders only: never the current
// folder or PATH, where anyone could leave a rapi.dll. Systems without the
// safe search flags refuse it with ERROR_INVALID_PARAMETER.
HMODULE loadPlatformLibrary() {
  HMODULE library = LoadLibraryExA("rapi.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    library = LoadLibraryA("rapi.dll");
  }
  return library;
}

void report(const char* choice, const char* detail) {
  char line[MAX_PATH + 96];
  std::snprintf(line, sizeof(line), "kestrane: remote API: %s (%s)\n", choice, detail);
  OutputDebugStringA(line);
}

bool handheldRequested() {
  char value[2];
  return GetEnvironmentVariableA("KESTRANE_HANDHELD", value, sizeof(value)) > 0;
}

}  // namespace

void BindRemoteApi() {
  const char* standIn = RapiStandInEntryPoints().name;
  if (handheldRequested()) {
    report(standIn, "KESTRANE_HANDHELD is set");
    return;
  }
  HMODULE library = loadPlatformLibrary();
  if (library == nullptr) {
    report(standIn, "no rapi.dll");
    return;
  }
  PlatformRapi found;
  if (!take(library, "CeRapiInitEx", &found.initEx) ||
      !take(library, "CeRapiInvoke", &found.invoke) ||
      !take(library, "CeRapiFreeBuffer", &found.freeBuffer) ||
      !take(library, "CeRapiUninit", &found.uninit)) {
    FreeLibrary(library);
    report(standIn, "rapi.dll lacks one of the four calls");
    return;
  }
  platform = found;
  RapiUseEntryPoints(
      {initExThroughDll, invokeThroughDll, freeBufferThroughDll, uninitThroughDll, "rapi.dll"});
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(library, path, sizeof(path));
  report("rapi.dll", length > 0 && length < sizeof(path) ? path : "path unknown");
}
