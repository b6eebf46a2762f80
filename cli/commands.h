#pragma once
// The commands of kestrane-cli besides the actions. Each takes the arguments
// after its own name (argv[0] is the command) and returns the exit status.
#include "cli/device_session.h"

int RunLzwCommand(int argc, char** argv);
int RunRecCommand(int argc, char** argv);
int RunStatusCommand(int argc, char** argv, const SessionSettings& settings);
