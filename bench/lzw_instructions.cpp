// Runs each codec once per image under callgrind's control, so that
// count_instructions.sh can report instructions per encode and per decode:
// collection is switched on around exactly one call, and each call's figures
// are dumped under its own name ("high/screen_first/encode/kestrane").
// Outside callgrind the client requests do nothing and it simply runs.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/lzw_encoder.h"
#include "bench/lzw_bench_images.h"
#include "bench/lzw_reference_codecs.h"
#include "viewer/core/lzw_decoder.h"

namespace {

template <typename Call>
void Measure(const std::string& label, Call call) {
  call();  // warm: first-touch and lazy binding are not the codec's cost
  CALLGRIND_TOGGLE_COLLECT;
  call();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : nullptr;  // an image name, to measure just that one
  for (BenchImage& image : MakeBenchImages()) {
    if (only != nullptr && image.name != only) continue;
    const bool high = image.flavour == CodeFlavour::High;
    const std::string base = std::string(high ? "high/" : "low/") + image.name + "/";
    const std::string their = high ? "libtiff" : "giflib";
    const int32_t bitsPerPixel = BitsPerPixelOf(image.flavour);

    std::vector<uint8_t> stream(LzwEncodeBound(image.width, image.height, image.flavour));
    CodecImage encoded{};
    Measure(base + "encode/kestrane", [&] {
      encoded = CodecImage{0, image.width, image.height, bitsPerPixel, image.rows.data()};
      LzwEncode(encoded, image.flavour, stream.data(), static_cast<uint32_t>(stream.size()));
    });
    std::vector<uint8_t> theirFile;
    Measure(base + "encode/" + their, [&] {
      theirFile = high ? TiffEncode(image.tight.data(), image.width, image.height)
                       : GifEncode(image.unpacked.data(), image.width, image.height);
    });

    std::vector<uint8_t> rows(image.rows.size());
    Measure(base + "decode/kestrane", [&] { LzwDecode(rows.data(), encoded, image.flavour); });
    std::vector<uint8_t> pixels(image.unpacked.size());
    if (high) {
      TiffReader* reader = TiffOpen(theirFile);
      Measure(base + "decode/" + their,
              [&] { TiffDecode(reader, pixels.data(), static_cast<int64_t>(pixels.size())); });
      TiffClose(reader);
    } else {
      Measure(base + "decode/" + their, [&] { GifDecode(theirFile, pixels.data(), image.width, image.height); });
    }
    if (rows != image.rows || pixels != image.unpacked) {
      std::fprintf(stderr, "lzw_instructions: %s did not decode back\n", image.name.c_str());
      return 1;
    }
  }
  return 0;
}
