/*
 * Reads and checks the list of handhelds a gateway serves, and finds a handheld's name in a
 * request path. A file is cut into lines, each brought to the NAME=ADDRESS form and passed to the
 * same parser that takes a single entry, so both sources keep the same rules. Duplicates and the
 * size of the list are not looked at while parsing; CheckHandheldList() does that on the finished
 * list.
 */
#include "cli/gateway/handheld_list.h"

#include <fstream>

#include "rapi/rapi_wire.h"

namespace {

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string trimmed(const std::string& text) {
  // '\r' is trimmed too: the file is read as binary, so lines ending in CR LF keep it.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool IsHandheldName(const std::string& name) {
  if (name.empty() || name.size() > MAX_HANDHELD_NAME_BYTES) return false;
  if (name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name) {
    if (!isNameCharacter(c)) return false;
  }
  return true;
}

bool ParseHandheldEntry(const std::string& text, ServedHandheld* out, std::string* error) {
  // Split at the first '=', so a later one stays in the address and is judged there.
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    *error = "a handheld of several is NAME=HOST:PORT (got '" + text + "')";
    return false;
  }
  const std::string name = text.substr(0, equals);
  const std::string address = text.substr(equals + 1);
  if (!IsHandheldName(name)) {
    *error = "a handheld's name is 1 to 32 of a-z, 0-9, '-' and '_', beginning with a letter"
             " (got '" + name + "')";
    return false;
  }
  std::string host;
  uint16_t port = 0;
  if (!ParseHandheldAddress(address, &host, &port)) {
    *error = "handheld " + name + ": PORT or HOST:PORT with a port from 1 to 65535 (got '" +
             address + "')";
    return false;
  }
  *out = ServedHandheld{name, address};
  return true;
}

bool ReadHandheldsFile(const std::string& path, std::vector<ServedHandheld>* out,
                       std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the handhelds file " + path;
    return false;
  }
  std::string text;
  // One byte more than the limit is asked for, which tells a file of exactly 65536 bytes from a
  // longer one. A shorter file makes read() fail, as expected; gcount() gives its real length.
  text.resize(MAX_HANDHELDS_FILE_BYTES + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > MAX_HANDHELDS_FILE_BYTES) {
    *error = "the handhelds file " + path + " is larger than 64 KiB";
    return false;
  }
  size_t start = 0;
  // Blank and comment lines are counted as well, so the number in a message is the line's place in
  // the file.
  for (int32_t number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t gap = line.find_first_of(" \t");
    // "lab1 HOST:PORT" becomes "lab1=HOST:PORT"; a line with an '=' anywhere is left as it is.
    if (gap != std::string::npos && line.find('=') == std::string::npos) {
      line = line.substr(0, gap) + "=" + trimmed(line.substr(gap));
    }
    ServedHandheld entry;
    if (!ParseHandheldEntry(line, &entry, error)) {
      *error = path + " line " + std::to_string(number) + ": " + *error;
      return false;
    }
    out->push_back(entry);
  }
  return true;
}

bool CheckHandheldList(const std::vector<ServedHandheld>& list, std::string* error) {
  // Tested first, which keeps the pairwise search below to at most 496 comparisons.
  if (list.size() > MAX_HANDHELDS) {
    *error = "at most " + std::to_string(MAX_HANDHELDS) + " handhelds in one gateway";
    return false;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (list[i].name == list[j].name) {
        *error = "two handhelds are named " + list[i].name;
        return false;
      }
    }
  }
  return true;
}

bool SplitHandheldPath(const std::string& path, std::string* name, std::string* rest) {
  const std::string prefix = "/h/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  // "/h/lab1/api/status" gives "lab1" and "/api/status". *name is written before it is checked, so
  // it may hold a bad name when the result is false.
  const size_t slash = path.find('/', prefix.size());
  *name = path.substr(prefix.size(), slash == std::string::npos ? std::string::npos
                                                                 : slash - prefix.size());
  if (!IsHandheldName(*name)) return false;
  *rest = slash == std::string::npos ? "" : path.substr(slash);
  return true;
}
