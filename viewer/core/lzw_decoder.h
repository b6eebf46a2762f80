#pragma once
// The viewer's LZW decoder of frame payloads. Frame reconstruction calls it on
// the GUI thread once per reply; kestrane-cli, the tests and the fuzzers call
// it too. It keeps no state between calls and obtains its tables from the
// heap for the length of one call (one block, at most 40 KB, sized by the
// stream's length). The caller owns the stream and the rows.
#include <cstdint>

#include "codec/code_stream.h"
#include "codec/codec_image.h"

// Decodes image.buffer (image.streamSize bytes, never read beyond) into
// image.height rows from firstRow on, RowStride(width, bitsPerPixel) bytes
// apart; of each row only the first RowBytes(width, bitsPerPixel) bytes are
// written, padding stays as it was. High takes bitsPerPixel 8, Low 4 (two
// pixels a byte, the left one in the high nibble). Safe on any bytes.
//
// LZW_OK: every row written (decoding stops there; anything after it in the
// stream is not read).
// LZW_ENDED_EARLY: END_CODE came, or the stream's bytes ran out (a code that
// does not lie wholly within streamSize), before the last row was complete.
// LZW_BAD_STREAM: a code that is not defined (nor the next free code), an
// undefined first code after a clear, a full table with no clear, or a Low
// initial width outside 2 ... 12.
// In both cases the rows and symbols written so far stay, the rest is untouched.
// LZW_BAD_IMAGE (shape not codable, see IsCodableImage, a negative streamSize
// or a null pointer) and LZW_NO_MEMORY: nothing written.
int32_t LzwDecode(uint8_t* firstRow, const CodecImage& image, CodeFlavour flavour);
