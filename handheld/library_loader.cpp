#include "handheld/library_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <mutex>
#include <vector>

#include "agent/ce_platform.h"
#include "handheld/host_context.h"
#include "rapi/rapi_client.h"

namespace {

using DllMainFunction = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// Names the ELF loader and the library entry own: callable through dlsym,
// but no export a caller may invoke (DllMain with the wrong arguments runs
// the detach path on a live library; _init and _fini rerun its constructors
// and destructors).
bool isLoaderName(const std::string& name) {
  return name == "DllMain" || name == "_init" || name == "_fini";
}

// dlsym on a handle also searches the library's dependencies (libc's abort,
// exit and close among them), so the symbol it finds must be checked: a
// function defined in this very library, starting at the address found.
bool isOwnFunction(void* handle, void* address) {
  link_map* own = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return false;
  Dl_info info {};
  ElfW(Sym)* symbol = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 ||
      symbol == nullptr || info.dli_saddr != address) {
    return false;
  }
  link_map* holder = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 ||
      holder != own) {
    return false;
  }
  const unsigned type = ELF64_ST_TYPE(symbol->st_info);
  return symbol->st_shndx != SHN_UNDEF && (type == STT_FUNC || type == STT_GNU_IFUNC);
}

// The address of a function named `name` that the library itself defines.
void* ownFunction(void* handle, const std::string& name) {
  void* address = dlsym(handle, name.c_str());
  return address != nullptr && isOwnFunction(handle, address) ? address : nullptr;
}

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
  opened->entry = reinterpret_cast<DllMainFunction>(ownFunction(handle, "DllMain"));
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
  if (name.empty() || name.find('\0') != std::string::npos || isLoaderName(name)) return nullptr;
  return ownFunction(library->handle, name);
}

void DetachDeviceLibraries() {
  Loaded& state = loaded();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (auto it = state.libraries.rbegin(); it != state.libraries.rend(); ++it) {
    if ((*it)->entry != nullptr) (*it)->entry((*it)->handle, DLL_PROCESS_DETACH, nullptr);
    HostNote("detached " + (*it)->hostPath);
  }
}
