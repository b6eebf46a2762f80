// find on the real-screen corpus: how long a search of the whole 240 x 320
// screen takes for a 32 x 24 picture found last (the bottom-right corner), and
// for one that is not there because a single pixel differs, the slowest kind.
// Each iteration searches every screen of the corpus once (`searches`).
#include <benchmark/benchmark.h>

#include "cli/image_search.h"
#include "codec/rgb565.h"
#include "tests/corpus/screen_corpus.h"

namespace {

RgbImage widened(const std::vector<uint16_t>& screen) {
  RgbImage image{240, 320, std::vector<uint8_t>(screen.size() * 3)};
  for (size_t i = 0; i < screen.size(); ++i) Rgb565ToRgb888(screen[i], &image.pixels[i * 3]);
  return image;
}

RgbImage bottomRight(const RgbImage& image) {
  RgbImage part;
  part.width = 32;
  part.height = 24;
  for (int32_t y = 320 - 24; y < 320; ++y) {
    const auto row = image.pixels.begin() + (static_cast<size_t>(y) * 240 + 240 - 32) * 3;
    part.pixels.insert(part.pixels.end(), row, row + 32 * 3);
  }
  return part;
}

void findOnCorpus(benchmark::State& state, bool present) {
  const std::vector<CorpusScreen> corpus = LoadScreenCorpus();
  std::vector<RgbImage> screens, needles;
  for (const CorpusScreen& screen : corpus) {
    screens.push_back(widened(screen.pixels));
    needles.push_back(bottomRight(screens.back()));
    if (!present) needles.back().pixels[needles.back().pixels.size() - 2] ^= 0x80;
  }
  const ScreenRegion whole;
  int64_t found = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < screens.size(); ++i) {
      int32_t x = 0, y = 0;
      found += FindImage(screens[i], needles[i], whole, 0, &x, &y) ? 1 : 0;
    }
  }
  state.counters["searches"] = static_cast<double>(screens.size());
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_FindLastPlace(benchmark::State& state) { findOnCorpus(state, true); }
void BM_FindAbsentByOnePixel(benchmark::State& state) { findOnCorpus(state, false); }

BENCHMARK(BM_FindLastPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAbsentByOnePixel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
