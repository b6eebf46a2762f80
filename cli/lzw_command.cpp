#include <cstdio>

#include "cli/commands.h"

int RunLzwCommand(int, char**) {
  std::fprintf(stderr, "kestrane-cli: lzw is not available yet\n");
  return 1;
}
