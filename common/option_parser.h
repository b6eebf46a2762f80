#pragma once
// The one command-line parser of kestrane-cli and kestrane-handheld, on
// glibc's getopt_long: "--name value", "--name=value", unique prefixes of long
// names, "-h" for help, "--" ending the options. Positional arguments may
// stand between the options; "-" and negative numbers ("-5", a coordinate)
// are positional.
//
// Any thread, one parse at a time (getopt_long keeps global state). Errors
// come back as one-line texts; the caller prints them.
#include <cstddef>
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
  std::map<std::string, std::string> values;  // options with a value, by full name
  // Every value of every option with one, in order (an option given again
  // replaces its entry in `values`, and adds one here).
  std::multimap<std::string, std::string> everyValue;
  std::set<std::string> flags;                // options without one
  std::vector<std::string> order;             // every option's full name as it came
  bool help = false;                          // --help or -h anywhere
  bool version = false;                       // --version, where the caller offers it
};

constexpr size_t ANY_NUMBER = static_cast<size_t>(-1);

// Parses argv[first..argc). Stops before the first positional argument once
// `maxPositionals` have been taken (a sequence of actions parses one action
// at a time), or at the end; *next (when given) is where it stopped. An
// unknown option or a missing value gives false and a message.
bool ScanArgs(int argc, const char* const* argv, int first, const std::vector<OptionSpec>& accepted,
              size_t maxPositionals, ParsedArgs* out, int* next, std::string* error);

// argv[0] is the program or subcommand and is skipped; takes every argument.
bool ParseArgs(int argc, const char* const* argv, const std::vector<OptionSpec>& accepted,
               ParsedArgs* out, std::string* error);
