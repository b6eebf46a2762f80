#include "cli/commands.h"

int RunWatchCommand(int, char**) { return 1; }
