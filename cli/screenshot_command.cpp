#include <cstdio>

#include "cli/commands.h"

int RunScreenshotCommand(int, char**) { return 1; }
