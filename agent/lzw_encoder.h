#pragma once
// The LZW encoder of frame payloads. The screen change encoder calls it on the
// agent's worker thread; kestrane-cli, the tests and the benchmarks call it
// too. It keeps no state between calls (any thread may call it) and obtains
// its tables for the length of one call, one block of about 45 KB (High) or
// 170 KB (Low), from LzwObtainTables. The caller owns the image rows and the
// output buffer.
#include <cstdint>

#include "codec/code_stream.h"
#include "codec/codec_image.h"

// Compresses the image's rows (image.buffer, RowStride(width, bitsPerPixel)
// apart; row padding is never read) into output, writing at most capacity
// bytes. High takes bitsPerPixel 8, Low bitsPerPixel 4.
//
// LZW_OK: image.streamSize is the stream's length and image.buffer points at
// output. Only those streamSize bytes are written; the rest of output is left
// as it was.
// LZW_OUTPUT_FULL: the stream would not fit; the encoder stopped before
// writing past capacity, output holds no usable stream and the image is left
// unchanged. If rowsThatFit is given it receives the number of leading rows
// whose stream alone is known to fit capacity (0 when not even one row does):
// encoding just those rows returns LZW_OK.
// LZW_BAD_IMAGE (shape not codable, see IsCodableImage, or a null buffer) and
// LZW_NO_MEMORY: nothing written, image unchanged.
// On LZW_OK rowsThatFit, if given, receives the image's height.
int32_t LzwEncode(CodecImage& image, CodeFlavour flavour, uint8_t* output, uint32_t capacity,
                  int32_t* rowsThatFit = nullptr);

// The same stream built a few rows at a time, for a caller that decides as it
// goes which row the image ends with (the screen encoder's split of a frame
// too large for one reply). Begin, add rows (each call any number, `stride`
// bytes apart, `symbolsPerRow` symbols each), end, and always release. A
// stream of rows added this way is byte for byte the stream LzwEncode makes
// of the same rows. Results as LzwEncode's; after a failure every later call
// returns the same result and writes nothing. Same thread rules as LzwEncode;
// the record owns its tables until LzwReleaseRows.
struct LzwRowEncoder {
  CodeFlavour flavour = CodeFlavour::High;
  int32_t symbolsPerRow = 0;
  int32_t state = LZW_BAD_IMAGE;  // LZW_OK while rows can be added
  int32_t rows = 0;               // rows added so far
  void* tables = nullptr;
  uint8_t* output = nullptr;
  uint8_t* next = nullptr;  // the code writer: next output byte, end of the capacity, pending bits
  uint8_t* end = nullptr;
  uint64_t bits = 0;
  int32_t pending = 0;
  int32_t codeWidth = 0;
  int32_t nextCode = 0;
  int32_t growthCode = 0;
  int32_t zeroRuns = 0;
  int32_t prefix = -1;  // the string being matched; -1 before the first symbol
};

int32_t LzwBeginRows(LzwRowEncoder* encoder, CodeFlavour flavour, int32_t symbolsPerRow, uint8_t* output,
                     uint32_t capacity);
int32_t LzwAddRows(LzwRowEncoder* encoder, const uint8_t* firstRow, uint32_t stride, int32_t count);
// The stream's length if it were ended now.
uint64_t LzwBytesIfEnded(const LzwRowEncoder& encoder);
// Writes the final code and END_CODE; on LZW_OK *streamSize is the length.
int32_t LzwEndRows(LzwRowEncoder* encoder, int32_t* streamSize);
void LzwReleaseRows(LzwRowEncoder* encoder);

// A capacity that holds the stream of any image of this shape (0 for a shape
// that is not codable): one code of at most 12 bits a symbol, the clears a full
// table forces, the first clear, the final code, END_CODE, the closing byte
// and the Low leading bytes.
uint64_t LzwEncodeBound(int32_t width, int32_t height, CodeFlavour flavour);

// Where the encoder's tables come from, defined by the program that links it:
// the agent takes them from its own memory routines (it links no C++ or C
// runtime of its own), desktop programs from the heap (lzw_tables_heap.cpp,
// in kestrane_lzw_encoder). Null when there is no memory; any thread.
uint8_t* LzwObtainTables(uint32_t bytes);
void LzwGiveBackTables(uint8_t* tables);
