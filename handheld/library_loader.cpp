#include "handheld/library_loader.h"

#include <dlfcn.h>
#include <mutex>
#include <vector>

#include "agent/ce_platform.h"
#include "handheld/host_context.h"
#include "rapi/rapi_client.h"

namespace {

using DllMainFunction = BOOL (*)(HINSTANCE, DWORD, LPVOID);

}  // namespace

struct DeviceLibrary {
  std::string hostPath;
  void* handle = nullptr;
  DllMainFunction entry = nullptr;  // optional, as on the handheld
};

namespace {

struct Loaded {
  std::mutex mutex;
  std::vector<DeviceLibrary*> libraries;
};

Loaded& loaded() {
  static Loaded* state = new Loaded();
  return *state;
}

}  // namespace

int32_t LoadDeviceLibrary(const std::string& hostPath, DeviceLibrary** library,
                          std::string* reason) {
  Loaded& state = loaded();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (DeviceLibrary* known : state.libraries) {
    if (known->hostPath == hostPath) {
      *library = known;
      return 0;
    }
  }
  void* handle = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* message = dlerror();
    *reason = message != nullptr ? message : "dlopen failed";
    return RAPI_ERROR_EXCEPTION_IN_SERVICE;
  }
  auto* opened = new DeviceLibrary();
  opened->hostPath = hostPath;
  opened->handle = handle;
  opened->entry = reinterpret_cast<DllMainFunction>(dlsym(handle, "DllMain"));
  HostNote("loaded " + hostPath);
  if (opened->entry != nullptr && opened->entry(handle, DLL_PROCESS_ATTACH, nullptr) == FALSE) {
    // As the handheld's loader does: a refused attach is followed by a
    // detach, and the library is let go.
    opened->entry(handle, DLL_PROCESS_DETACH, nullptr);
    dlclose(handle);
    delete opened;
    *reason = "DllMain refused DLL_PROCESS_ATTACH";
    return RAPI_ERROR_EXCEPTION_IN_SERVICE;
  }
  state.libraries.push_back(opened);
  *library = opened;
  return 0;
}

void* FindLibraryExport(DeviceLibrary* library, const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
  return dlsym(library->handle, name.c_str());
}

void DetachDeviceLibraries() {
  Loaded& state = loaded();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (auto it = state.libraries.rbegin(); it != state.libraries.rend(); ++it) {
    if ((*it)->entry != nullptr) (*it)->entry((*it)->handle, DLL_PROCESS_DETACH, nullptr);
    HostNote("detached " + (*it)->hostPath);
  }
}
