// kestrane-cli: the headless client. Scripts screenshots, taps, keys and
// recordings against a handheld, and checks code streams.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

const Subcommand SUBCOMMANDS[] = {
    {"screenshot", RunScreenshotCommand, "screenshot [--low] OUT      save the handheld's screen (PNG, or BMP by extension)"},
    {"tap", RunTapCommand, "tap X Y                     pen down and up at a device point"},
    {"drag", RunDragCommand, "drag X1 Y1 X2 Y2 [--steps N] pen down, moves, up"},
    {"key", RunKeyCommand, "key VK                      press and release a virtual key"},
    {"play", RunPlayCommand, "play FILE.rec               play a recording with its timing"},
    {"rec", RunRecCommand, "rec dump FILE.rec | rec build FILE.txt OUT.rec"},
    {"watch", RunWatchCommand, "watch [--low] [--frames N] [--interval MS]"},
    {"serve", RunServeCommand, "serve [--listen ADDR:PORT] [--token T] share the handheld with browsers and --via"},
    {"lzw", RunLzwCommand, "lzw encode|decode --flavour high|low --width W --height H IN OUT"},
};

void printUsage(FILE* out) {
  std::fprintf(out, "usage: kestrane-cli COMMAND [ARGS]   (kestrane-cli COMMAND --help for more)\n\n");
  for (const Subcommand& command : SUBCOMMANDS) std::fprintf(out, "  %s\n", command.summary);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage(stdout);
    return 0;
  }
  for (const Subcommand& command : SUBCOMMANDS) {
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "kestrane-cli: unknown command '%s' (try --help)\n", argv[1]);
  return 2;
}
