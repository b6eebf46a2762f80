/*
 * Turns a handheld path into the real path of a regular file under the device root. The text is
 * split and checked before the file system is touched, then walked component by component against
 * the directory entries, each symbolic link being resolved and tested on the way. Containment is
 * judged by comparing path text, so the root must already be in the form DeviceRootRealPath gives.
 * The output path is set only when a file is found.
 */
#include "handheld/device_root.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class EntryMatch { Found, NotFound, Ambiguous };

// Independent of the locale; the bytes of multi-byte UTF-8 characters pass unchanged.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

// The directory entry of `folder` that `name` means: the exact spelling if
// there is one, else the only entry equal but for case.
EntryMatch findEntry(const std::string& folder, const std::string& name, std::string* entry) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return EntryMatch::NotFound;
  std::vector<std::string> caseMatches;
  bool exact = false;
  while (const dirent* item = readdir(directory)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    // An exact match wins over case matches already collected, whatever order readdir gives. With
    // README and Readme present, "Readme" is found while "readme" is ambiguous.
    if (name == item->d_name) {
      exact = true;
      break;
    }
    if (equalIgnoringCase(name, item->d_name)) caseMatches.emplace_back(item->d_name);
  }
  closedir(directory);
  if (exact) {
    *entry = name;
    return EntryMatch::Found;
  }
  if (caseMatches.size() > 1) return EntryMatch::Ambiguous;
  if (caseMatches.empty()) return EntryMatch::NotFound;
  *entry = caseMatches.front();
  return EntryMatch::Found;
}

bool isInside(const std::string& root, const std::string& path) {
  // Handled apart because the test below expects a slash just after the root's own text, and "/"
  // already ends in it.
  if (root == "/") return true;
  // The slash matters: for root /srv/dev, /srv/dev/a is inside, but /srv/device has an "i" at
  // index 8 and is not.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

bool realPathOf(const std::string& path, std::string* real) {
  // Given a null buffer, realpath allocates the result, which is freed below.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  *real = resolved;
  std::free(resolved);
  return true;
}

// The components of a plain handheld path, or false when it is not one.
bool splitDevicePath(const std::string& path, std::vector<std::string>* components) {
  if (path.size() < 2 || path.size() > DEVICE_PATH_MAX_BYTES) return false;
  if (path[0] != '\\' || path[1] == '\\') return false;  // relative, UNC or "\\?\"
  for (char c : path) {
    // char may be signed; without the cast, UTF-8 bytes from 0x80 up could be negative and be
    // refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == ':') return false;
  }
  size_t start = 1;
  // The bound includes path.size() so that a trailing backslash is caught: in "\a\" start reaches
  // 3, the size, and one more round finds an empty component.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == ".." ||
        component.size() > DEVICE_NAME_MAX_BYTES) {
      return false;
    }
    components->push_back(component);
    start = end + 1;
  }
  return true;
}

}  // namespace

DevicePathResult ResolveDevicePath(const std::string& root, const std::string& devicePath,
                                   std::string* hostPath) {
  std::vector<std::string> components;
  if (!splitDevicePath(devicePath, &components)) return DevicePathResult::Refused;

  std::string current = root;
  for (size_t i = 0; i < components.size(); ++i) {
    std::string entry;
    const EntryMatch match = findEntry(current, components[i], &entry);
    if (match == EntryMatch::Ambiguous) return DevicePathResult::Refused;
    if (match == EntryMatch::NotFound) return DevicePathResult::NotFound;
    std::string candidate = (current == "/" ? "" : current) + "/" + entry;
    struct stat info {};
    // lstat looks at the entry itself, so that a link is noticed before it is followed.
    if (lstat(candidate.c_str(), &info) != 0) return DevicePathResult::NotFound;
    if (S_ISLNK(info.st_mode)) {
      std::string target;
      if (!realPathOf(candidate, &target)) return DevicePathResult::NotFound;  // dangling
      if (!isInside(root, target)) return DevicePathResult::Refused;
      if (stat(target.c_str(), &info) != 0) return DevicePathResult::NotFound;
      // The walk goes on from the link's real target, so later components are looked up there.
      candidate = target;
    }
    const bool last = i + 1 == components.size();
    // Every component but the last must be a folder, and the last a regular file.
    if (last ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode)) return DevicePathResult::NotFound;
    current = candidate;
  }
  // Again on the whole path, so that nothing changed under us leads out.
  std::string real;
  if (!realPathOf(current, &real)) return DevicePathResult::NotFound;
  if (!isInside(root, real)) return DevicePathResult::Refused;
  *hostPath = real;
  return DevicePathResult::Found;
}

bool DeviceRootRealPath(const std::string& path, std::string* realPath, std::string* error) {
  std::string real;
  struct stat info {};
  if (!realPathOf(path, &real) || stat(real.c_str(), &info) != 0) {
    *error = "device root " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = "device root " + path + " is not a folder";
    return false;
  }
  *realPath = real;
  return true;
}

std::string DefaultDeviceRoot() {
  std::vector<std::string> candidates;
  char executable[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
  if (length > 0) {
    std::string folder(executable, static_cast<size_t>(length));
    // Cuts off the program's name: /opt/bin/host gives /opt/bin, and the first two candidates are
    // /opt/bin/device-root and /opt/bin/../device-root.
    folder = folder.substr(0, folder.rfind('/'));
    candidates.push_back(folder + "/device-root");
    candidates.push_back(folder + "/../device-root");
#ifdef KESTRANE_INSTALLED_DEVICE_ROOT
    candidates.push_back(folder + "/" KESTRANE_INSTALLED_DEVICE_ROOT);
#endif
  }
#ifdef KESTRANE_DEFAULT_DEVICE_ROOT
  candidates.emplace_back(KESTRANE_DEFAULT_DEVICE_ROOT);
#endif
  for (const std::string& candidate : candidates) {
    struct stat info {};
    // The first existing folder wins, so the order above is the order of preference. The result
    // may contain "..", so it needs DeviceRootRealPath before ResolveDevicePath can use it.
    if (stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return candidate;
  }
  return {};
}
