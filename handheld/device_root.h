#pragma once
// The handheld's file system: a folder on this machine (the device root) in
// which the handheld path "\Windows\tidewell_a.dll" is <root>/Windows/tidewell_a.dll.
//
// Names are compared without regard to case (ASCII letters), component by
// component, against the real directory entries, as the handheld's file
// system does. Only plain absolute handheld paths are accepted; anything that
// could reach outside the root is refused rather than looked up.
//
// Threads: any; no state.
#include <string>

enum class DevicePathResult {
  Found,     // *hostPath is the file's real path, inside the root
  NotFound,  // a valid handheld path that names no regular file
  Refused,   // not a plain handheld path, or it leads outside the root
};

constexpr size_t DEVICE_PATH_MAX_BYTES = 1024;  // a 260-unit path in UTF-8, with room to spare
constexpr size_t DEVICE_NAME_MAX_BYTES = 255;

// root: the device root's real path (see DeviceRootRealPath). devicePath in
// UTF-8. Refused: no leading single backslash ("\\server\share", "\\?\",
// "C:\..."), forward slashes, empty components ("\Windows\\x", a trailing
// backslash), "." or "..", a NUL or other control character, a colon, a
// component over 255 bytes or a path over DEVICE_PATH_MAX_BYTES, more than
// one entry matching a component only by case, and symbolic links whose
// target lies outside the root.
DevicePathResult ResolveDevicePath(const std::string& root, const std::string& devicePath,
                                   std::string* hostPath);

// The real path of an existing directory; false (and *error) otherwise.
bool DeviceRootRealPath(const std::string& path, std::string* realPath, std::string* error);

// The default root: "device-root" beside the executable or one folder up
// from it (the build tree), else the installed root relative to the
// executable (../share/kestrane/device-root from bin/), else the folder
// compiled in. Empty if none exists.
std::string DefaultDeviceRoot();
