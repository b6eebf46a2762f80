// kestrane-cli: the headless client. Runs actions (taps, keys, typing,
// screenshots, waits for the screen, recordings) against a handheld in one
// session, from the command line or a script, and checks code streams.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "kestrane_version.h"

namespace {

const char* const RUN_USAGE =
    "usage: kestrane-cli run SCRIPT\n"
    "Runs the actions of SCRIPT (- for standard input) in one session: one or more\n"
    "a line, words split as a shell does, '#' starting a comment. The whole script\n"
    "is checked before anything is sent; a bad line is named by its number.\n";

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage: kestrane-cli [OPTIONS] ACTION [ARGS] [ACTION [ARGS]...]\n"
               "       kestrane-cli [OPTIONS] run SCRIPT|-\n"
               "       kestrane-cli [OPTIONS] status\n"
               "       kestrane-cli rec ... | lzw ...\n"
               "Actions run in order in one session with the handheld, for example\n"
               "  kestrane-cli key notes type \"Hello\" expect notes.png screenshot out.png\n"
               "(kestrane-cli ACTION --help for more)\n\n");
  // The action lines come from the kinds themselves, so a kind in ActionKinds() is listed here
  // without a change to this text.
  for (const ActionKind* kind : ActionKinds()) std::fprintf(out, "  %s\n", kind->summary);
  std::fprintf(out,
               "\n"
               "  run SCRIPT|-                 the actions of a script, one session\n"
               "  status                       whether the handheld answers, its counters\n"
               "  serve [--listen ADDR:PORT]   share the handheld with browsers and --via clients\n"
               "  rec dump FILE.rec | rec build FILE.txt OUT.rec\n"
               "  lzw encode|decode --flavour high|low --width W --height H IN OUT\n"
               "\n"
               "Options (also after any action):\n"
               "%s"
               "  --via URL           through a kestrane-cli serve gateway (default KESTRANE_VIA;\n"
               "                      its token, if it wants one, from KESTRANE_TOKEN)\n"
               "  --version           the version\n"
               "  -h, --help          this text\n"
               "\n"
               "Exit status: 0 done, 1 failed (an action, a file, the handheld refused),\n"
               "2 bad arguments, 3 the link to the handheld was lost during the command.\n",
               SessionHelp().c_str());
}

// The session options plus --version. runScript() scans with SESSION_OPTIONS alone, so --version
// is an option only ahead of the command.
std::vector<OptionSpec> globalOptions() {
  std::vector<OptionSpec> options = SESSION_OPTIONS;
  options.push_back({"--version", false});
  return options;
}

// at is the index of the word run in argv. settings already holds the options given before it, and
// those after it are applied on top.
int runScript(int argc, char** argv, int at, SessionSettings* settings) {
  SetCurrentCommand("run");
  ParsedArgs args;
  std::string error;
  int next = at + 1;
  if (!ScanArgs(argc, argv, at + 1, SESSION_OPTIONS, 1, &args, &next, &error)) {
    PrintCommandError("run", error + " (try --help)");
    return EXIT_USAGE;
  }
  if (args.help) {
    std::printf("%s%s", RUN_USAGE, SessionHelp().c_str());
    return 0;
  }
  // next < argc means that words are left after the script name; they are refused rather than run
  // as actions.
  if (args.positional.size() != 1 || next < argc) {
    PrintCommandError("run", "expected one script (try --help)");
    return EXIT_USAGE;
  }
  if (!ApplySessionOptions(args, settings, &error)) {
    PrintCommandError("run", error);
    return EXIT_USAGE;
  }
  std::vector<Action> actions;
  // The script is parsed in full before RunActions() is called, so an error in its last line stops
  // the run before its first action.
  const int32_t parsed = ParseScript(args.positional[0], settings, &actions);
  if (parsed != 0) return parsed;
  // Comes after the parse, which is also given settings, so that the options are complete when
  // they are put to use. main() keeps the same order for actions on the command line.
  if (!UseSessionSettings(settings, &error)) {
    PrintCommandError("run", error);
    return EXIT_USAGE;
  }
  return RunActions(actions, *settings);
}

}  // namespace

int main(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  int next = 1;
  // Scans only the options ahead of the command; next then is the index of the command word.
  if (!ScanArgs(argc, argv, 1, globalOptions(), 0, &args, &next, &error)) {
    std::fprintf(stderr, "kestrane-cli: %s (try --help)\n", error.c_str());
    return EXIT_USAGE;
  }
  if (args.help) {
    printUsage(stdout);
    return 0;
  }
  if (args.version) {
    std::printf("kestrane-cli %s\n", KESTRANE_VERSION);
    return 0;
  }
  // With no command the usage goes to stderr with status 2, while a request for help prints it to
  // stdout with status 0.
  if (next >= argc) {
    printUsage(stderr);
    return EXIT_USAGE;
  }
  SessionSettings settings;
  if (!ApplySessionOptions(args, &settings, &error)) {
    std::fprintf(stderr, "kestrane-cli: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  const char* command = argv[next];
  // The command gets argv from its own name on, so the name is its argv[0] and its arguments start
  // at 1.
  if (std::strcmp(command, "lzw") == 0) return RunLzwCommand(argc - next, argv + next);
  if (std::strcmp(command, "rec") == 0) return RunRecCommand(argc - next, argv + next);
  if (std::strcmp(command, "status") == 0) return RunStatusCommand(argc - next, argv + next, settings);
  if (std::strcmp(command, "run") == 0) return runScript(argc, argv, next, &settings);
  if (std::strcmp(command, "serve") == 0) return RunServeCommand(argc - next, argv + next);
  // Any other word is taken as the start of an action list. ParseActions() gets the whole argv
  // with the index to start from.
  std::vector<Action> actions;
  const int32_t parsed = ParseActions(argc, argv, next, "", &settings, &actions);
  // Help was asked for and this is a success; it has to be told apart before the next line returns
  // any other nonzero value as the exit status.
  if (parsed == PARSED_HELP) return 0;
  if (parsed != 0) return parsed;
  if (!UseSessionSettings(&settings, &error)) {
    std::fprintf(stderr, "kestrane-cli: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  // Reached only when every action has been parsed and the settings accepted.
  return RunActions(actions, settings);
}
