// kestrane-cli status: whether the handheld answers, whether a session runs
// there, and the host's counters.
#include <cstdio>
#include <string>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "rapi/host_query.h"
#include "rapi/rapi_client.h"

namespace {

const char* const USAGE =
    "usage: kestrane-cli [--handheld HOST:PORT] status\n"
    "Says whether the handheld answers and whether a session is running there,\n"
    "then the host's counters, one NAME=VALUE a line. Exit 0 when it answers,\n"
    "1 when it does not.\n";

}  // namespace

int RunStatusCommand(int argc, char** argv, const SessionSettings& settings) {
  (void)settings;  // --handheld has already become the client's address
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, SESSION_OPTIONS, &args, &error)) {
    PrintCommandError("status", error + " (try --help)");
    return EXIT_USAGE;
  }
  if (args.help) {
    std::printf("%s", USAGE);
    return 0;
  }
  if (!args.positional.empty()) {
    PrintCommandError("status", "unexpected argument '" + args.positional[0] + "' (try --help)");
    return EXIT_USAGE;
  }
  SessionSettings local = settings;
  if (!ApplySessionOptions(args, &local, &error)) {
    PrintCommandError("status", error);
    return EXIT_USAGE;
  }
  UseSessionSettings(&local);
  const std::string address = HandheldAddress();
  std::string text;
  const int32_t result = RapiFetchHostStatus(&text);
  if (result != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(result));
    std::printf("handheld %s: no answer (%s)\n", address.c_str(), code);
    return EXIT_FAILED;
  }
  int64_t running = 0;
  const bool known = RapiStatusValue(text, "session_running", &running);
  std::printf("handheld %s: answers\n", address.c_str());
  std::printf("session: %s\n", !known ? "unknown" : running != 0 ? "running" : "none");
  std::printf("%s", text.c_str());
  if (!text.empty() && text.back() != '\n') std::printf("\n");
  return 0;
}
