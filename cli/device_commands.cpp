/*
 * Each command here ignores its arguments, prints the same one line on stderr and returns 1;
 * nothing is sent to a handheld.
 */
#include <cstdio>

#include "cli/commands.h"

namespace {
int notYet() {
  std::fprintf(stderr, "kestrane-cli: this command is not available yet\n");
  return 1;
}
}  // namespace

int RunScreenshotCommand(int, char**) { return notYet(); }
int RunTapCommand(int, char**) { return notYet(); }
int RunDragCommand(int, char**) { return notYet(); }
int RunKeyCommand(int, char**) { return notYet(); }
int RunPlayCommand(int, char**) { return notYet(); }
int RunRecCommand(int, char**) { return notYet(); }
int RunWatchCommand(int, char**) { return notYet(); }
