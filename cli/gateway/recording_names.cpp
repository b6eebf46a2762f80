/*
 * Checks, makes and lists the file names of a recordings folder. The checks look at the characters
 * alone, while making and listing names also ask the disk. The listing applies the same check, so
 * each name it returns passes IsRecordingName.
 */
#include "cli/gateway/recording_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace {

bool isPlainName(const std::string& name, const std::string& extension) {
  // Longer than the extension: ".rec" alone fails, and the subtraction below cannot wrap.
  if (name.size() <= extension.size() || name.size() > 100 || name[0] == '.') return false;
  if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool IsRecordingName(const std::string& name) { return isPlainName(name, ".rec"); }

bool IsVideoName(const std::string& name) { return isPlainName(name, ".mp4"); }

std::string TimestampedName(const std::string& folder, const std::string& extension) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  // n = 0 tries the bare stamp; if that is taken, n = 1 puts "-1" before the extension, and so on
  // until stat fails.
  for (int32_t n = 0;; ++n) {
    std::string name = std::string("gateway-") + stamp;
    if (n > 0) name += "-" + std::to_string(n);
    name += extension;
    struct stat info {};
    if (stat((folder + "/" + name).c_str(), &info) != 0) return name;
  }
}

std::vector<std::string> ListRecordings(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened gives an empty list, not an error.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (IsRecordingName(name) && stat((folder + "/" + name).c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void MakeRecordingsFolder(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  // mkdir makes one level only, so for "a/b" the parent "a" goes first. For "/b" the parent is the
  // root and is skipped.
  if (slash != std::string::npos && slash > 0) mkdir(folder.substr(0, slash).c_str(), 0755);
  mkdir(folder.c_str(), 0755);
}
