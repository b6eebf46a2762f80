#pragma once
// The LZW decoder's fast path: the whole image decoded one symbol a byte
// into a scratch block with room to spare after it, where every string is in
// one piece and can be stored with whole-word writes (strings of up to 8
// symbols are kept whole in the table). LzwDecode then moves the symbols
// into the caller's rows. Internal to the decoder; any thread, no state.
#include <cstdint>

#include "codec/code_stream.h"

// Images of up to this many symbols take the fast path.
constexpr int64_t SCRATCH_DECODE_SYMBOLS = int64_t{1} << 22;
// The bytes after the image's last symbol that the decoder may overwrite.
constexpr int64_t SCRATCH_SLACK = 8;

// Decodes the code stream (`stream`, `streamBytes` bytes after any leading
// bytes, codes of `initialWidth` bits at first) into `scratch`, `symbols`
// bytes plus SCRATCH_SLACK. Results as LzwDecode's; *written receives the
// number of symbols in place (all of them on LZW_OK).
int32_t DecodeToScratch(const uint8_t* stream, int64_t streamBytes, CodeFlavour flavour, int32_t initialWidth,
                        uint8_t* scratch, int64_t symbols, int64_t* written);
