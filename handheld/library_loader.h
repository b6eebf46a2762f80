#pragma once
// Loads the handheld's libraries (ELF shared objects named like the device's
// DLLs) into the host, once each, and keeps them loaded until the host ends,
// so that a library's own state lives across sessions as it does on the
// handheld. DllMain is called with DLL_PROCESS_ATTACH after loading and with
// DLL_PROCESS_DETACH when the host shuts down.
//
// Threads: LoadDeviceLibrary and FindLibraryExport on the server's thread,
// DetachDeviceLibraries from main after the server has stopped.
#include <cstdint>
#include <string>

struct DeviceLibrary;

// 0, or RAPI_ERROR_EXCEPTION_IN_SERVICE (1064) when the file is not a library
// the host can load (not a shared object, missing platform symbols) or its
// DllMain refused to attach; *reason then says which.
int32_t LoadDeviceLibrary(const std::string& hostPath, DeviceLibrary** library,
                          std::string* reason);
// The export's address, or nullptr when the library has no such export: only
// functions the library itself defines and exports count, never a symbol of
// a library it depends on (libc's exit, close, ...) nor the loader's names
// (DllMain, _init, _fini).
void* FindLibraryExport(DeviceLibrary* library, const std::string& name);
// DLL_PROCESS_DETACH for every loaded library, the last loaded first. The
// libraries stay mapped: a thread of theirs may still be on its way out.
void DetachDeviceLibraries();
