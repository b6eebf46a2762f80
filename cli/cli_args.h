#pragma once
// What the subcommands share of command-line handling beyond the parser:
// strict whole-number checks with ranges, the error line, the exit statuses.
// Errors come back as one-line texts; the subcommand prints them.
#include <cstdint>
#include <string>

#include "common/host_port.h"
#include "common/option_parser.h"

// The value of `name` as a whole number in min..max, or `fallback` when the
// option is absent. False and a message naming `what` when it is bad.
bool OptionNumber(const ParsedArgs& args, const char* name, int64_t min, int64_t max,
                  int64_t fallback, int64_t* out, std::string* error);

// A positional argument as a whole number; false and a message when bad.
bool PositionalNumber(const ParsedArgs& args, size_t index, const char* what, int64_t min,
                      int64_t max, int64_t* out, std::string* error);

// The subcommand's error line: "kestrane-cli: NAME: MESSAGE" on stderr.
void PrintCommandError(const char* command, const std::string& message);

// The exit statuses: done, a failure on the device or a file, bad arguments,
// and the link to the handheld lost during the command.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_LINK_LOST = 3;

// The action or command now running, for error lines printed below it
// (the device channel's). "" until set.
void SetCurrentCommand(const char* name);
const char* CurrentCommand();
