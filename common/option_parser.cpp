/*
 * Walks the arguments from left to right, sorts positionals from options itself, and hands
 * getopt_long one option at a time. ScanArgs builds the option table once per call; the code of a
 * match leads parseOne back to the caller's OptionSpec. Results are added to the ParsedArgs passed
 * in, which only ParseArgs clears first. After an error, whatever was parsed before it stays
 * there.
 */
#include "common/option_parser.h"

#include <getopt.h>

#include <cstring>

namespace {

// "-5" is a number (a coordinate), and "-" a file name (standard output).
bool isOption(const char* arg) {
  if (arg[0] != '-' || arg[1] == '\0') return false;
  return !(arg[1] >= '0' && arg[1] <= '9');
}

// Above every character code, so an option's index cannot be mistaken for ':', '?' or 'h'.
constexpr int FIRST_LONG_CODE = 256;

// Pass by reference only: a copy's table would still point into the original's names.
struct LongOptions {
  std::vector<std::string> names;  // without the dashes; option::name points into them
  std::vector<option> table;
};

void buildTable(const std::vector<OptionSpec>& accepted, LongOptions* longs) {
  longs->names.reserve(accepted.size() + 1);
  // All names go in before the first c_str() is taken, as a growing vector could move them. The +
  // 2 skips the dashes, so each spec name must start with "--".
  for (const OptionSpec& known : accepted) longs->names.push_back(known.name + 2);
  longs->names.push_back("help");
  for (size_t i = 0; i < accepted.size(); ++i) {
    longs->table.push_back({longs->names[i].c_str(), accepted[i].takesValue ? required_argument : no_argument,
                            nullptr, FIRST_LONG_CODE + static_cast<int>(i)});
  }
  longs->table.push_back({longs->names.back().c_str(), no_argument, nullptr, 'h'});
  longs->table.push_back({nullptr, 0, nullptr, 0});
}

std::string optionWord(const char* arg) {
  const char* equals = std::strchr(arg, '=');
  return equals == nullptr ? std::string(arg) : std::string(arg, equals);
}

// Parses the one option at argv[at] (and its value). The number of arguments
// it took, or 0 with *error set.
int parseOne(int argc, const char* const* argv, int at, const std::vector<OptionSpec>& accepted,
             const LongOptions& longs, ParsedArgs* out, std::string* error) {
  // getopt_long sees a window of the program name, the option and what
  // follows, so that it never reorders or reads past the caller's arguments.
  char* window[4] = {const_cast<char*>(argv[0]), const_cast<char*>(argv[at]),
                     at + 1 < argc ? const_cast<char*>(argv[at + 1]) : nullptr, nullptr};
  const int count = at + 1 < argc ? 3 : 2;
  // Zero makes glibc drop its state from the previous option. Afterwards optind - 1 is the count
  // used: 2 for "--scale 2", 1 for "--scale=2".
  optind = 0;  // a fresh scan
  opterr = 0;
  int index = -1;
  // '+' stops getopt_long from reordering; the ':' after it reports a missing value as ':' instead
  // of '?'.
  const int code = getopt_long(count, window, "+:h", longs.table.data(), &index);
  const int taken = optind - 1;
  const std::string word = optionWord(argv[at]);
  if (code == ':') {
    *error = "option " + word + " needs a value";
    return 0;
  }
  // With "-hx", getopt_long returns 'h' but has not moved past the argument, so taken is 0 and the
  // word is refused.
  if (code == '?' || code < 0 || taken < 1) {
    for (const OptionSpec& known : accepted) {
      if (word == known.name && !known.takesValue) {
        *error = "option " + word + " takes no value";
        return 0;
      }
    }
    *error = "unknown option '" + word + "'";
    return 0;
  }
  if (code == 'h') {
    out->help = true;
    return taken;
  }
  // Recording known.name rather than the typed word files a shortened option under its full name.
  const OptionSpec& known = accepted[static_cast<size_t>(code - FIRST_LONG_CODE)];
  out->order.push_back(known.name);
  if (std::strcmp(known.name, "--version") == 0) out->version = true;
  if (known.takesValue) {
    out->values[known.name] = optarg != nullptr ? optarg : "";
    out->everyValue.emplace(known.name, out->values[known.name]);
  } else {
    out->flags.insert(known.name);
  }
  return taken;
}

}  // namespace

bool ScanArgs(int argc, const char* const* argv, int first, const std::vector<OptionSpec>& accepted,
              size_t maxPositionals, ParsedArgs* out, int* next, std::string* error) {
  LongOptions longs;
  buildTable(accepted, &longs);
  bool optionsEnded = false;
  int at = first;
  while (at < argc) {
    const char* arg = argv[at];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      ++at;
      continue;
    }
    if (optionsEnded || !isOption(arg)) {
      // Leaves `at` on the argument not taken, where the caller's next scan can begin.
      if (out->positional.size() >= maxPositionals) break;
      out->positional.push_back(arg);
      ++at;
      continue;
    }
    const int taken = parseOne(argc, argv, at, accepted, longs, out, error);
    if (taken == 0) return false;
    at += taken;
  }
  if (next != nullptr) *next = at;
  return true;
}

bool ParseArgs(int argc, const char* const* argv, const std::vector<OptionSpec>& accepted,
               ParsedArgs* out, std::string* error) {
  *out = ParsedArgs();
  return ScanArgs(argc, argv, 1, accepted, ANY_NUMBER, out, nullptr, error);
}
