#pragma once
// The LZW decoder's fast path: the whole image decoded one symbol a byte
// into one long scratch row, where every string is in one piece, so that the
// scratch itself is the dictionary (an entry is an offset and a length into
// it) and strings are copied a word at a time. LzwDecode then moves the
// symbols into the caller's rows. Internal to the decoder; any thread, no
// state.
#include <cstdint>

#include "codec/code_stream.h"

// Images of up to this many symbols take the fast path.
constexpr int64_t SCRATCH_DECODE_SYMBOLS = int64_t{1} << 22;
// The bytes before the image that hold the single-symbol strings.
constexpr int64_t SCRATCH_LEAD = int64_t{1} << (MAX_INITIAL_WIDTH - 1);

// Decodes the code stream (`stream`, `streamBytes` bytes after any leading
// bytes, codes of `initialWidth` bits at first) into the `symbols` bytes at
// scratch + SCRATCH_LEAD; the SCRATCH_LEAD bytes before them are the
// decoder's own, and nothing beyond the image is written. A Low symbol is
// kept as its low nibble, so every Low symbol in the scratch is below 16.
// Results as LzwDecode's; *written receives the number of symbols in place
// (all of them on LZW_OK).
int32_t DecodeToScratch(const uint8_t* stream, int64_t streamBytes, CodeFlavour flavour, int32_t initialWidth,
                        uint8_t* scratch, int64_t symbols, int64_t* written);
