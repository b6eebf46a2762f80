#pragma once
// Command-line parsing shared by the subcommands: options (--name, with or
// without a value) in any place among the positional arguments, and strict
// whole-number checks with ranges. Errors come back as one-line texts; the
// subcommand prints them.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct OptionSpec {
  const char* name;  // "--timeout"
  bool takesValue;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options with a value
  std::set<std::string> flags;                // options without one
  bool help = false;                          // --help or -h anywhere
};

// argv[0] is the subcommand's name and is skipped. An unknown option or a
// missing value gives false and a message.
bool ParseArgs(int argc, char** argv, const std::vector<OptionSpec>& specs, ParsedArgs* out,
               std::string* error);

// Decimal or 0x hex (a leading '-' for decimal), the whole text, within min..max.
bool ParseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* out);

// The value of `name` as a whole number in min..max, or `fallback` when the
// option is absent. False and a message naming `what` when it is bad.
bool OptionNumber(const ParsedArgs& args, const char* name, int64_t min, int64_t max,
                  int64_t fallback, int64_t* out, std::string* error);

// A positional argument as a whole number; false and a message when bad.
bool PositionalNumber(const ParsedArgs& args, size_t index, const char* what, int64_t min,
                      int64_t max, int64_t* out, std::string* error);

// The subcommand's error line: "kestrane-cli: NAME: MESSAGE" on stderr.
void PrintCommandError(const char* command, const std::string& message);

// The exit statuses: a failure on the device or a file, and bad arguments.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
