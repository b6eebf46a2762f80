// The agent's requests over the corpus as a 32-bit handheld would make them:
// built by bench/run.sh for ARMv5TE (run under QEMU user mode, whose
// execution log gives the counts and whose replies must equal the 64-bit
// build's byte for byte) and, where `g++ -m32` works, for i686 (counted by
// callgrind), from the agent's sources and the fake platform only. Reads
// the screens that `corpus_instructions --dump` wrote (a name line, then
// 153 600 bytes of RGB565, for each screen) and counts each request under
// the same "agent/MODE/CASE" labels.
// Usage: corpus_agent32 SCREENS_FILE
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(label) static_cast<void>(label)
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "bench/corpus_requests.h"

// Under QEMU, which cannot count instructions itself, bench/run.sh counts
// the instructions executed between a call of the first and a call of the
// second in QEMU's execution log, found by their addresses; the label of
// each request is printed just before, so that the counts pair with labels
// in order. Kept out of line and not empty so that the calls stay.
extern "C" __attribute__((noinline)) void BenchRequestBegin() { __asm__ volatile(""); }
extern "C" __attribute__((noinline)) void BenchRequestEnd() { __asm__ volatile(""); }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCREENS_FILE\n", argv[0]);
    return 2;
  }
  FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  std::vector<std::string> names;
  std::vector<std::vector<uint16_t>> screens;
  char line[128];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string name(line);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    std::vector<uint16_t> pixels(SCREEN_WIDTH * SCREEN_HEIGHT);
    if (std::fread(pixels.data(), 2, pixels.size(), file) != pixels.size()) break;
    names.push_back(name);
    screens.push_back(pixels);
  }
  std::fclose(file);
  for (ColorMode mode : {ColorMode::High, ColorMode::Low}) {
    const std::string modeName = mode == ColorMode::High ? "high" : "low";
    for (const CorpusCase& c : CorpusCases(names, screens)) {
      const std::string label = "agent/" + modeName + "/" + c.label;
      std::printf("request %s\n", label.c_str());
      const std::vector<uint8_t> body = MeasureCorpusRequest(c, mode, [&](auto run) {
        CALLGRIND_TOGGLE_COLLECT;
        BenchRequestBegin();
        run();
        BenchRequestEnd();
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(label.c_str());
      });
      std::printf("digest %s %llu\n", label.c_str() + 6, static_cast<unsigned long long>(ReplyDigest(body)));
    }
  }
  return 0;
}
