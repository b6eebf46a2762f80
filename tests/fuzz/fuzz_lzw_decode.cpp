// The LZW decoder on any bytes: the first four pick the flavour, the
// bitsPerPixel (now and then a wrong one), the width and the height; the
// rest is the stream. The rows are an exactly sized heap block, so that
// AddressSanitizer sees any write outside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/code_stream.h"
#include "codec/codec_image.h"
#include "viewer/core/lzw_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const CodeFlavour flavour = (data[0] & 1) ? CodeFlavour::Low : CodeFlavour::High;
  const int32_t bitsPerPixels[] = {
      BitsPerPixelOf(flavour), BitsPerPixelOf(flavour), BitsPerPixelOf(flavour), 4, 8, 1, 16, 0};
  const int32_t bitsPerPixel = bitsPerPixels[(data[0] >> 1) & 7];
  const int32_t width = static_cast<int32_t>(((data[1] | (data[2] << 8)) % 700) - ((data[0] & 0x80) ? 1 : 0));
  const int32_t height = data[3] % 48;
  const int32_t stride = RowStride(width, bitsPerPixel);
  const size_t rowsSize = width > 0 && height > 0 && stride > 0 ? static_cast<size_t>(stride) * height : 0;
  uint8_t* rows = rowsSize > 0 ? static_cast<uint8_t*>(std::malloc(rowsSize)) : nullptr;
  // An exact copy of the stream, so that a read past its end is caught too.
  std::vector<uint8_t> stream(data + 4, data + size);
  CodecImage image{static_cast<int32_t>(stream.size()), width, height, bitsPerPixel,
                   stream.empty() ? nullptr : stream.data()};
  uint8_t fallback[4];
  const int32_t result = LzwDecode(rows != nullptr ? rows : fallback, image, flavour);
  if (result != LZW_OK && result != LZW_ENDED_EARLY && result != LZW_BAD_STREAM && result != LZW_BAD_IMAGE)
    std::abort();
  std::free(rows);
  return 0;
}
