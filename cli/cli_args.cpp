#include "cli/cli_args.h"

#include <cstdio>

namespace {
constexpr int64_t NUMBER_LIMIT = int64_t{1} << 40;
}  // namespace

bool ParseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) at = 1;
  const bool hex = !negative && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) at = 2;
  if (at >= text.size() || text.size() - at > 18) return false;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int64_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > NUMBER_LIMIT) return false;  // far beyond every range, and no overflow
  }
  if (negative) value = -value;
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

namespace {

std::string rangeText(int64_t min, int64_t max) {
  return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

}  // namespace

bool OptionNumber(const ParsedArgs& args, const char* name, int64_t min, int64_t max,
                  int64_t fallback, int64_t* out, std::string* error) {
  const auto found = args.values.find(name);
  if (found == args.values.end()) {
    *out = fallback;
    return true;
  }
  if (ParseWholeNumber(found->second, min, max, out)) return true;
  *error = std::string(name) + " must be " + rangeText(min, max) + " (got '" + found->second + "')";
  return false;
}

bool PositionalNumber(const ParsedArgs& args, size_t index, const char* what, int64_t min,
                      int64_t max, int64_t* out, std::string* error) {
  const std::string& text = args.positional.at(index);
  if (ParseWholeNumber(text, min, max, out)) return true;
  *error = std::string(what) + " must be " + rangeText(min, max) + " (got '" + text + "')";
  return false;
}

void PrintCommandError(const char* command, const std::string& message) {
  std::fprintf(stderr, "kestrane-cli: %s: %s\n", command, message.c_str());
}

namespace {
const char* currentCommand = "";
}  // namespace

void SetCurrentCommand(const char* name) { currentCommand = name; }
const char* CurrentCommand() { return currentCommand; }
