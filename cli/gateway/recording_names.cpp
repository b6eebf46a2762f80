#include "cli/gateway/recording_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

bool IsRecordingName(const std::string& name) {
  if (name.size() < 5 || name.size() > 100 || name[0] == '.') return false;
  if (name.compare(name.size() - 4, 4, ".rec") != 0) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> ListRecordings(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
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
