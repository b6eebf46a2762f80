// Images through the encoder and back: the first three bytes pick the
// flavour and the width, the rest are the rows (as many as they fill, up to
// 64). The stream must match the plain transcription byte for byte, decode
// to the rows exactly, and a buffer one byte short must be refused without
// a byte written past it (every buffer is an exactly sized heap block).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/lzw_encoder.h"
#include "codec/code_stream.h"
#include "codec/codec_image.h"
#include "tests/unit/codec/reference_codec.h"
#include "viewer/core/lzw_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const CodeFlavour flavour = (data[0] & 1) ? CodeFlavour::Low : CodeFlavour::High;
  const int32_t bitsPerPixel = BitsPerPixelOf(flavour);
  const int32_t width = 1 + (data[1] | (data[2] << 8)) % 500;
  const size_t rowBytes = static_cast<size_t>(RowBytes(width, bitsPerPixel));
  const size_t stride = static_cast<size_t>(RowStride(width, bitsPerPixel));
  const uint8_t* pixels = data + 3;
  const size_t available = size - 3;
  int32_t height = static_cast<int32_t>(available / rowBytes);
  if (height < 1) height = 1;
  if (height > 64) height = 64;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(height), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t x = i % stride, y = i / stride;
    if (x < rowBytes) rows[i] = y * rowBytes + x < available ? pixels[y * rowBytes + x] : 0;
  }

  const std::vector<uint8_t> expected =
      ReferenceEncode(CodecImage{0, width, height, bitsPerPixel, rows.data()}, flavour);
  std::vector<uint8_t> stream(static_cast<size_t>(LzwEncodeBound(width, height, flavour)));
  CodecImage image{0, width, height, bitsPerPixel, rows.data()};
  if (LzwEncode(image, flavour, stream.data(), static_cast<uint32_t>(stream.size())) != LZW_OK) std::abort();
  stream.resize(static_cast<size_t>(image.streamSize));
  if (stream != expected) std::abort();

  std::vector<uint8_t> exact(stream);  // an exact-sized block for the decoder to read
  const CodecImage encoded{static_cast<int32_t>(exact.size()), width, height, bitsPerPixel, exact.data()};
  std::vector<uint8_t> decoded(rows.size(), 0);
  if (LzwDecode(decoded.data(), encoded, flavour) != LZW_OK) std::abort();
  // Padding stays as it was (zero); a Low row of odd width ends in a zero nibble.
  std::vector<uint8_t> clean(rows);
  if (flavour == CodeFlavour::Low && (width & 1)) {
    for (int32_t y = 0; y < height; ++y) clean[static_cast<size_t>(y) * stride + rowBytes - 1] &= 0xF0;
  }
  if (decoded != clean) std::abort();

  const uint32_t shortCapacity = static_cast<uint32_t>(stream.size()) - 1;
  uint8_t* tight = static_cast<uint8_t*>(std::malloc(shortCapacity > 0 ? shortCapacity : 1));
  CodecImage again{0, width, height, bitsPerPixel, rows.data()};
  int32_t rowsThatFit = -1;
  if (LzwEncode(again, flavour, tight, shortCapacity, &rowsThatFit) != LZW_OUTPUT_FULL) std::abort();
  if (rowsThatFit < 0 || rowsThatFit >= height) std::abort();
  std::free(tight);
  return 0;
}
