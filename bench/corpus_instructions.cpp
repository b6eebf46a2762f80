// Instruction counts over the real-screen corpus, run under callgrind by
// bench/run.sh: each measured call is counted on its own and dumped under a
// label, and its sizes are printed on standard output.
//
//   agent/MODE/CASE            the agent's whole request, capture to last write
//   viewer/MODE/CASE           the viewer's reconstruction of that reply
//   codec/MODE/CASE/CODEC/OP   the same delta bytes (the reply's rectangle as
//                              the encoder saw it) through ours, libtiff
//                              (High) or giflib (Low), zlib -1 and zstd -1
//
// Printed lines: "reply MODE/CASE BYTES", "box MODE/CASE PIXELS" (the
// changed rectangle), "digest MODE/CASE FNV" and "size MODE/CASE/CODEC BYTES".
// Usage: corpus_instructions [--dump FILE]   (--dump writes the screens as
// raw RGB565 for the 32-bit agent driver and stops)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(label) static_cast<void>(label)
#endif

#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/color_table.h"
#include "agent/lzw_encoder.h"
#include "bench/corpus_requests.h"
#include "bench/lzw_reference_codecs.h"
#include "protocol/frame_update.h"
#include "tests/corpus/screen_corpus.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/lzw_decoder.h"

namespace {

template <typename Call>
void Measure(const std::string& label, Call call) {
  CALLGRIND_TOGGLE_COLLECT;
  call();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

// A warm call first: lazy binding and first touches are not the codec's cost.
template <typename Call>
void MeasureWarm(const std::string& label, Call call) {
  call();
  Measure(label, call);
}

// The viewer's copy as it is before the reply: the screen before, in the mode's layout.
void LoadCopy(FrameMirror* mirror, const std::vector<uint16_t>* screen, ColorMode mode) {
  ClearScreenCopy(mirror);
  if (screen == nullptr) return;
  for (size_t i = 0; i < screen->size(); ++i) {
    const uint16_t v = (*screen)[i];
    if (mode == ColorMode::High) {
      mirror->screenCopy[2 * i] = static_cast<uint8_t>(v);
      mirror->screenCopy[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    } else {
      uint8_t& pair = mirror->screenCopy[i / 2];
      pair = static_cast<uint8_t>(i % 2 == 0 ? (pair & 0x0F) | (ColorIndexFor(v) << 4)
                                             : (pair & 0xF0) | ColorIndexFor(v));
    }
  }
}

// The rectangle's delta bytes as the encoder saw them, decoded from the reply.
struct DeltaRows {
  int32_t width = 0;  // symbols a row
  int32_t height = 0;
  std::vector<uint8_t> rows;      // RowStride apart
  std::vector<uint8_t> tight;     // no padding
  std::vector<uint8_t> unpacked;  // one symbol a byte (Low)
};

bool DecodeDelta(const std::vector<uint8_t>& body, ColorMode mode, DeltaRows* delta) {
  if (body.size() <= FRAME_UPDATE_HEADER_SIZE) return false;
  const FrameUpdateHeader box = ParseFrameUpdateHeader(body.data());
  const bool high = mode == ColorMode::High;
  const int32_t bits = high ? 8 : 4;
  delta->width = (box.right - box.left + 1) * (high ? 2 : 1);
  delta->height = box.bottom - box.top + 1;
  const int32_t stride = RowStride(delta->width, bits);
  const int32_t rowBytes = RowBytes(delta->width, bits);
  delta->rows.assign(static_cast<size_t>(stride) * delta->height, 0);
  CodecImage image{static_cast<int32_t>(body.size() - FRAME_UPDATE_HEADER_SIZE), delta->width, delta->height,
                   bits, const_cast<uint8_t*>(body.data() + FRAME_UPDATE_HEADER_SIZE)};
  if (LzwDecode(delta->rows.data(), image, high ? CodeFlavour::High : CodeFlavour::Low) != LZW_OK) return false;
  delta->tight.clear();
  delta->unpacked.clear();
  for (int32_t y = 0; y < delta->height; ++y) {
    const uint8_t* row = &delta->rows[static_cast<size_t>(stride) * y];
    delta->tight.insert(delta->tight.end(), row, row + rowBytes);
    for (int32_t x = 0; x < delta->width && !high; ++x) {
      delta->unpacked.push_back(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
    }
  }
  return true;
}

void CompareCodecs(const std::string& base, const std::vector<uint8_t>& body, ColorMode mode,
                   const DeltaRows& d) {
  const bool high = mode == ColorMode::High;
  const CodeFlavour flavour = high ? CodeFlavour::High : CodeFlavour::Low;
  const int32_t bits = high ? 8 : 4;
  std::vector<uint8_t> out(LzwEncodeBound(d.width, d.height, flavour));
  std::vector<uint8_t> rows = d.rows;
  MeasureWarm(base + "/kestrane/encode", [&] {
    CodecImage image{0, d.width, d.height, bits, const_cast<uint8_t*>(d.rows.data())};
    LzwEncode(image, flavour, out.data(), static_cast<uint32_t>(out.size()));
  });
  const std::vector<uint8_t> ours(body.begin() + FRAME_UPDATE_HEADER_SIZE, body.end());
  MeasureWarm(base + "/kestrane/decode", [&] {
    CodecImage image{static_cast<int32_t>(ours.size()), d.width, d.height, bits, const_cast<uint8_t*>(ours.data())};
    LzwDecode(rows.data(), image, flavour);
  });
  std::printf("size %s/kestrane %zu\n", base.c_str(), ours.size());

  std::vector<uint8_t> pixels(high ? d.tight.size() : d.unpacked.size());
  std::vector<uint8_t> file;
  if (high) {
    MeasureWarm(base + "/libtiff/encode", [&] { file = TiffEncode(d.tight.data(), d.width, d.height); });
    TiffReader* reader = TiffOpen(file);
    MeasureWarm(base + "/libtiff/decode",
                [&] { TiffDecode(reader, pixels.data(), static_cast<int64_t>(pixels.size())); });
    TiffClose(reader);
    std::printf("size %s/libtiff %zu\n", base.c_str(), file.size());
  } else {
    MeasureWarm(base + "/giflib/encode", [&] { file = GifEncode(d.unpacked.data(), d.width, d.height); });
    MeasureWarm(base + "/giflib/decode", [&] { GifDecode(file, pixels.data(), d.width, d.height); });
    std::printf("size %s/giflib %zu\n", base.c_str(), file.size());
  }

  std::vector<uint8_t> packed(compressBound(d.tight.size()));
  uLongf packedSize = 0;
  MeasureWarm(base + "/zlib-1/encode", [&] {
    packedSize = packed.size();
    compress2(packed.data(), &packedSize, d.tight.data(), d.tight.size(), 1);
  });
  std::vector<uint8_t> back(d.tight.size());
  MeasureWarm(base + "/zlib-1/decode", [&] {
    uLongf size = back.size();
    uncompress(back.data(), &size, packed.data(), packedSize);
  });
  std::printf("size %s/zlib-1 %lu\n", base.c_str(), static_cast<unsigned long>(packedSize));

  std::vector<uint8_t> z(ZSTD_compressBound(d.tight.size()));
  size_t zSize = 0;
  MeasureWarm(base + "/zstd-1/encode",
              [&] { zSize = ZSTD_compress(z.data(), z.size(), d.tight.data(), d.tight.size(), 1); });
  MeasureWarm(base + "/zstd-1/decode", [&] { ZSTD_decompress(back.data(), back.size(), z.data(), zSize); });
  std::printf("size %s/zstd-1 %zu\n", base.c_str(), zSize);
}

bool DumpScreens(const char* path, const std::vector<CorpusScreen>& corpus) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  for (const CorpusScreen& screen : corpus) {
    std::fprintf(file, "%s\n", screen.name.c_str());
    std::fwrite(screen.pixels.data(), 2, screen.pixels.size(), file);
  }
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<CorpusScreen> corpus = LoadScreenCorpus();
  if (corpus.empty()) return 1;
  if (argc == 3 && std::string(argv[1]) == "--dump") return DumpScreens(argv[2], corpus) ? 0 : 1;
  std::vector<std::string> names;
  std::vector<std::vector<uint16_t>> screens;
  for (const CorpusScreen& screen : corpus) {
    names.push_back(screen.name);
    screens.push_back(screen.pixels);
  }
  FrameMirror mirror;
  if (CreateFrameMirror(&mirror) != 1) return 1;
  std::vector<uint16_t> high(SCREEN_WIDTH * SCREEN_HEIGHT);
  std::vector<uint8_t> low(LOW_IMAGE_BYTES);
  mirror.highColorPixels = high.data();
  mirror.lowColorPixels = low.data();
  for (ColorMode mode : {ColorMode::High, ColorMode::Low}) {
    const std::string modeName = mode == ColorMode::High ? "high" : "low";
    for (const CorpusCase& c : CorpusCases(names, screens)) {
      const std::string label = modeName + "/" + c.label;
      const std::vector<uint8_t> body =
          MeasureCorpusRequest(c, mode, [&](auto run) { Measure("agent/" + label, run); });
      std::printf("reply %s %zu\n", label.c_str(), body.size());
      if (body.size() >= FRAME_UPDATE_HEADER_SIZE) {
        const FrameUpdateHeader box = ParseFrameUpdateHeader(body.data());
        const int32_t pixels = box.top < 0 ? 0 : (box.right - box.left + 1) * (box.bottom - box.top + 1);
        std::printf("box %s %d\n", label.c_str(), pixels);
      }
      std::printf("digest %s %llu\n", label.c_str(), static_cast<unsigned long long>(ReplyDigest(body)));
      LoadCopy(&mirror, c.before, mode);
      Measure("viewer/" + label,
              [&] { ApplyFrameReply(&mirror, mode, body.data(), static_cast<uint32_t>(body.size())); });
      DeltaRows delta;
      if (DecodeDelta(body, mode, &delta)) CompareCodecs("codec/" + label, body, mode, delta);
    }
  }
  ReleaseFrameMirror(&mirror);
  return 0;
}
