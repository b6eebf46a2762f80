#include "cli/cli_args.h"

#include <cstdio>

namespace {

const OptionSpec* findSpec(const std::vector<OptionSpec>& entries, const std::string& name) {
  for (const OptionSpec& entry : entries) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool ParseArgs(int argc, char** argv, const std::vector<OptionSpec>& entries, ParsedArgs* out,
               std::string* error) {
  *out = ParsedArgs();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out->help = true;
      continue;
    }
    // "-5" is a number (a coordinate), not an option.
    const bool looksLikeOption = arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
    if (!looksLikeOption) {
      out->positional.push_back(arg);
      continue;
    }
    const OptionSpec* entry = findSpec(entries, arg);
    if (entry == nullptr) {
      *error = "unknown option '" + arg + "'";
      return false;
    }
    if (!entry->takesValue) {
      out->flags.insert(arg);
      continue;
    }
    if (i + 1 >= argc) {
      *error = "option " + arg + " needs a value";
      return false;
    }
    out->values[arg] = argv[++i];
  }
  return true;
}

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
