#pragma once
// libtiff's and giflib's LZW codecs over memory, to measure ours against:
// libtiff writes and reads one 8-bit strip (as High images are bytes),
// giflib a 4-bit image with a 16-colour map (as Low images are). Also the
// wrappers that let those decoders read our own streams, as a cross-check.
#include <cstdint>
#include <vector>

// A TIFF file of one LZW strip holding `rows` (width bytes a row, no padding).
std::vector<uint8_t> TiffEncode(const uint8_t* rows, int32_t width, int32_t height);

// An open TIFF file in memory, for decoding its strip again and again.
struct TiffReader;
TiffReader* TiffOpen(const std::vector<uint8_t>& file);
// Decodes the strip into `rows` (width * height bytes); false on any error.
bool TiffDecode(TiffReader* reader, uint8_t* rows, int64_t size);
void TiffClose(TiffReader* reader);

// A TIFF whose strip is our High stream, given as it is (TIFF's LZW has the
// same code conventions): libtiff's decoder must give back the same rows.
std::vector<uint8_t> TiffWrapStream(const std::vector<uint8_t>& stream, int32_t width, int32_t height);

// A GIF of one 4-bit image (pixels one a byte, 0 ... 15).
std::vector<uint8_t> GifEncode(const uint8_t* pixels, int32_t width, int32_t height);
// Decodes the GIF's image into `pixels`; false on any error.
bool GifDecode(const std::vector<uint8_t>& file, uint8_t* pixels, int32_t width, int32_t height);

// A GIF whose image data is our Low stream's bit stream (after its two
// leading bytes), cut into GIF sub-blocks.
std::vector<uint8_t> GifWrapStream(const std::vector<uint8_t>& stream, int32_t width, int32_t height);
