/*
 * Reads option values and positional arguments as whole numbers within a range, ends included, and
 * holds the name that error lines are printed under. A failed number check only fills the message;
 * printing is left to the caller.
 */
#include "cli/cli_args.h"

#include <cstdio>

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
  // at() throws std::out_of_range when the argument is not there, so the number of positionals
  // must be checked before this call.
  const std::string& text = args.positional.at(index);
  if (ParseWholeNumber(text, min, max, out)) return true;
  *error = std::string(what) + " must be " + rangeText(min, max) + " (got '" + text + "')";
  return false;
}

void PrintCommandError(const char* command, const std::string& message) {
  std::fprintf(stderr, "kestrane-cli: %s: %s\n", command, message.c_str());
}

namespace {
// Only the pointer is kept, so the name passed in must stay alive, as a string literal does.
const char* currentCommand = "";
}  // namespace

void SetCurrentCommand(const char* name) { currentCommand = name; }
const char* CurrentCommand() { return currentCommand; }
