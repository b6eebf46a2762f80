#pragma once
// The subcommands of kestrane-cli. Each takes the arguments after its own
// name (argv[0] is the subcommand) and returns the process exit status.
int RunLzwCommand(int argc, char** argv);
int RunScreenshotCommand(int argc, char** argv);
int RunTapCommand(int argc, char** argv);
int RunDragCommand(int argc, char** argv);
int RunKeyCommand(int argc, char** argv);
int RunPlayCommand(int argc, char** argv);
int RunRecCommand(int argc, char** argv);
int RunWatchCommand(int argc, char** argv);
int RunServeCommand(int argc, char** argv);
