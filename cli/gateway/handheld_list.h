#pragma once
// The handhelds one gateway serves: `serve --handheld NAME=HOST:PORT`, given
// again for each, or a file of such lines (--handhelds FILE), and the names
// that stand for them in paths (/h/NAME/...) and in `--via URL --handheld
// NAME`. A name is outside input wherever it comes from: a small alphabet
// only, so that it is never a path, a query nor markup.
//
// Pure functions; any thread.
#include <cstdint>
#include <string>
#include <vector>

// Handhelds in one gateway, and the length of a name (stated in `serve --help`).
constexpr uint32_t MAX_HANDHELDS = 32;
constexpr uint32_t MAX_HANDHELD_NAME_BYTES = 32;
// A handhelds file is a few dozen short lines; anything longer is no such file.
constexpr uint32_t MAX_HANDHELDS_FILE_BYTES = 64 * 1024;

struct ServedHandheld {
  std::string name;     // empty: the one handheld of a gateway that names none
  std::string address;  // HOST:PORT or PORT; empty: KESTRANE_HANDHELD or the default
};

// 1 to 32 of a-z, 0-9, '-' and '_', beginning with a letter.
bool IsHandheldName(const std::string& name);

// "NAME=HOST:PORT" into *out; false and a message when either part is bad.
bool ParseHandheldEntry(const std::string& text, ServedHandheld* out, std::string* error);

// Lines "NAME=HOST:PORT" or "NAME HOST:PORT"; blank lines and those beginning
// with '#' are skipped. Appends to *out; false and a message naming the line.
bool ReadHandheldsFile(const std::string& path, std::vector<ServedHandheld>* out,
                       std::string* error);

// Two handhelds of one name, or too many of them: false and a message.
bool CheckHandheldList(const std::vector<ServedHandheld>& list, std::string* error);

// "/h/NAME/REST" into the name and "/REST" ("/" for "/h/NAME/"); false for
// any other path, and for a NAME that is no handheld name. "/h/NAME" alone
// gives *rest empty (the page wants its slash: a redirect).
bool SplitHandheldPath(const std::string& path, std::string* name, std::string* rest);
