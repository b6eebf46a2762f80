// Our LZW encoder and decoder against libtiff's (High: 8-bit strips) and
// giflib's (Low: 4-bit images) on the images the agent compresses. Prints
// Google Benchmark's table, then one line per image and operation with MB/s
// of image bytes (Low: packed, two pixels a byte) for both and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "agent/lzw_encoder.h"
#include "bench/lzw_bench_images.h"
#include "bench/lzw_reference_codecs.h"
#include "viewer/core/lzw_decoder.h"

namespace {

// One image with both encoders' output for it, made once in main so that the decode benchmarks
// have their input ready. ourStream is empty if our encoder failed.
struct Subject {
  BenchImage image;
  std::vector<uint8_t> ourStream;
  std::vector<uint8_t> theirFile;  // TIFF (High) or GIF (Low)
};

// Registered benchmarks hold pointers to these elements, so the list must be complete before the
// first registration: a later push_back could move them.
std::vector<Subject>& Subjects() {
  static std::vector<Subject> subjects;
  return subjects;
}

const char* FlavourName(CodeFlavour flavour) { return flavour == CodeFlavour::High ? "high" : "low"; }
const char* TheirName(CodeFlavour flavour) { return flavour == CodeFlavour::High ? "libtiff" : "giflib"; }

// Encodes into a buffer of the bound's size, then cuts it to the streamSize the encoder left in
// the descriptor. Any result but LZW_OK gives an empty vector.
std::vector<uint8_t> OurEncode(BenchImage& image) {
  std::vector<uint8_t> out(LzwEncodeBound(image.width, image.height, image.flavour));
  CodecImage descriptor{0, image.width, image.height, BitsPerPixelOf(image.flavour), image.rows.data()};
  if (LzwEncode(descriptor, image.flavour, out.data(), static_cast<uint32_t>(out.size())) != LZW_OK) return {};
  out.resize(static_cast<size_t>(descriptor.streamSize));
  return out;
}

// Speed is counted in image bytes, not compressed bytes, for encoding and decoding alike, so both
// codecs' rates compare directly. An image of 1000 bytes compressed to 250 shows compressed% 25.
void Finish(benchmark::State& state, const Subject& subject, size_t compressed) {
  state.SetBytesProcessed(state.iterations() * subject.image.imageBytes());
  state.counters["compressed%"] =
      100.0 * static_cast<double>(compressed) / static_cast<double>(subject.image.imageBytes());
}

void OurEncodeBench(benchmark::State& state, Subject* subject) {
  BenchImage& image = subject->image;
  std::vector<uint8_t> out(LzwEncodeBound(image.width, image.height, image.flavour));
  CodecImage descriptor{};
  for (auto _ : state) {
    // Rebuilt for each run because the encoder writes streamSize into it; the value from the last
    // run is what Finish reports.
    descriptor = CodecImage{0, image.width, image.height, BitsPerPixelOf(image.flavour), image.rows.data()};
    benchmark::DoNotOptimize(LzwEncode(descriptor, image.flavour, out.data(), static_cast<uint32_t>(out.size())));
    benchmark::ClobberMemory();
  }
  Finish(state, *subject, static_cast<size_t>(descriptor.streamSize));
}

void OurDecodeBench(benchmark::State& state, Subject* subject) {
  BenchImage& image = subject->image;
  std::vector<uint8_t> rows(image.rows.size());
  const CodecImage descriptor{static_cast<int32_t>(subject->ourStream.size()), image.width, image.height,
                              BitsPerPixelOf(image.flavour), subject->ourStream.data()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(LzwDecode(rows.data(), descriptor, image.flavour));
    benchmark::ClobberMemory();
  }
  // Compared outside the timed loop, so only the last decode is checked. A mismatch marks the run
  // as an error, which also keeps it out of the closing summary.
  if (rows != image.rows) state.SkipWithError("decoded rows differ");
  Finish(state, *subject, subject->ourStream.size());
}

void TheirEncodeBench(benchmark::State& state, Subject* subject) {
  BenchImage& image = subject->image;
  size_t size = 0;
  for (auto _ : state) {
    // The output vector is created in every iteration and its cost is timed, whereas our encoder
    // writes to one buffer allocated beforehand.
    const std::vector<uint8_t> file = image.flavour == CodeFlavour::High
                                          ? TiffEncode(image.tight.data(), image.width, image.height)
                                          : GifEncode(image.unpacked.data(), image.width, image.height);
    size = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  Finish(state, *subject, size);
}

void TheirDecodeBench(benchmark::State& state, Subject* subject) {
  BenchImage& image = subject->image;
  std::vector<uint8_t> out(image.unpacked.size());
  if (image.flavour == CodeFlavour::High) {
    // The TIFF is opened once, outside the loop, whereas GifDecode below is handed the whole file
    // each time, so any parsing it does is timed.
    TiffReader* reader = TiffOpen(subject->theirFile);
    for (auto _ : state) benchmark::DoNotOptimize(TiffDecode(reader, out.data(), static_cast<int64_t>(out.size())));
    TiffClose(reader);
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(GifDecode(subject->theirFile, out.data(), image.width, image.height));
  }
  if (out != image.unpacked) state.SkipWithError("decoded pixels differ");
  Finish(state, *subject, subject->theirFile.size());
}

// Collects MB/s per benchmark (by its registered name) for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> megabytesPerSecond;
  std::map<std::string, int64_t> imageBytes;
  // real_accumulated_time is the total over all iterations in seconds: 0.5 s for 1000 iterations
  // on a 150000-byte image is 0.0005 s each, or 300 MB/s. Passing the runs on to the base class
  // still prints the usual table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // function_name leaves out the min_time suffix that the full run name carries, so it equals
      // the keys main filled in.
      const auto bytes = imageBytes.find(run.run_name.function_name);
      // Failed runs, and names main did not list, get no rate; the iteration test keeps the
      // division below defined.
      if (run.error_occurred || bytes == imageBytes.end() || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      megabytesPerSecond[run.run_name.function_name] = static_cast<double>(bytes->second) / seconds / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Our High streams through libtiff's decoder and our Low streams through
// giflib's: the same rows must come out.
void CrossCheck(const Subject& subject) {
  const BenchImage& image = subject.image;
  std::vector<uint8_t> out(image.unpacked.size());
  bool same;
  if (image.flavour == CodeFlavour::High) {
    TiffReader* reader = TiffOpen(TiffWrapStream(subject.ourStream, image.width, image.height));
    // The comparison is reached only if the file opened and decoded, so a failure at either step
    // prints DIFFERENT too.
    same =
        reader != nullptr && TiffDecode(reader, out.data(), static_cast<int64_t>(out.size())) && out == image.unpacked;
    TiffClose(reader);
  } else {
    same =
        GifDecode(GifWrapStream(subject.ourStream, image.width, image.height), out.data(), image.width, image.height) &&
        out == image.unpacked;
  }
  // A mismatch is only printed: it neither stops the benchmarks nor changes the exit code.
  std::printf("cross-check: our %s stream of %-13s decoded by %-7s: %s\n", FlavourName(image.flavour),
              image.name.c_str(), TheirName(image.flavour), same ? "same rows" : "DIFFERENT");
}

}  // namespace

// The order matters: subjects are built and cross-checked, benchmarks registered on them, and the
// reporter given the image sizes before anything runs, because the summary is computed while runs
// are reported.
int main(int argc, char** argv) {
  for (BenchImage& image : MakeBenchImages()) {
    Subject subject{image, OurEncode(image), {}};
    subject.theirFile = image.flavour == CodeFlavour::High
                            ? TiffEncode(image.tight.data(), image.width, image.height)
                            : GifEncode(image.unpacked.data(), image.width, image.height);
    Subjects().push_back(std::move(subject));
  }
  for (const Subject& subject : Subjects()) CrossCheck(subject);
  for (Subject& subject : Subjects()) {
    const std::string base = std::string(FlavourName(subject.image.flavour)) + "/" + subject.image.name + "/";
    const std::string their = TheirName(subject.image.flavour);
    benchmark::RegisterBenchmark((base + "encode/kestrane").c_str(), OurEncodeBench, &subject)->MinTime(0.05);
    benchmark::RegisterBenchmark((base + "encode/" + their).c_str(), TheirEncodeBench, &subject)->MinTime(0.05);
    benchmark::RegisterBenchmark((base + "decode/kestrane").c_str(), OurDecodeBench, &subject)->MinTime(0.05);
    benchmark::RegisterBenchmark((base + "decode/" + their).c_str(), TheirDecodeBench, &subject)->MinTime(0.05);
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  for (const Subject& subject : Subjects()) {
    const std::string base = std::string(FlavourName(subject.image.flavour)) + "/" + subject.image.name + "/";
    for (const char* op : {"encode/", "decode/"}) {
      // These keys must spell the registered names exactly, such as high/NAME/encode/libtiff, or
      // ReportRuns ignores the run.
      reporter.imageBytes[base + op + "kestrane"] = subject.image.imageBytes();
      reporter.imageBytes[base + op + TheirName(subject.image.flavour)] = subject.image.imageBytes();
    }
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-5s %-14s %-7s %9s %9s %-8s %7s\n", "mode", "image", "op", "ours MB/s", "them MB/s", "them",
              "ours/them");
  for (const Subject& subject : Subjects()) {
    const std::string base = std::string(FlavourName(subject.image.flavour)) + "/" + subject.image.name + "/";
    const std::string their = TheirName(subject.image.flavour);
    for (const char* op : {"encode", "decode"}) {
      const auto ours = reporter.megabytesPerSecond.find(base + op + "/kestrane");
      const auto them = reporter.megabytesPerSecond.find(base + op + "/" + their);
      // Either figure can be missing, for example after a decode mismatch or when a command-line
      // filter left the benchmark out; the line is then dropped.
      if (ours == reporter.megabytesPerSecond.end() || them == reporter.megabytesPerSecond.end()) continue;
      // A ratio above 1 means ours is faster: 300 against 200 MB/s prints 1.50x.
      std::printf("%-5s %-14s %-7s %9.1f %9.1f %-8s %7.2fx\n", FlavourName(subject.image.flavour),
                  subject.image.name.c_str(), op, ours->second, them->second, their.c_str(),
                  ours->second / them->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
