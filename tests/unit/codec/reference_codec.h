#pragma once
// Plain transcriptions of the code stream's encoder and decoder, one step at
// a time, with no fast paths: a zero-filled output that codes are ORed into
// at byte k and bit b, a separate hash and code table, a row buffer of
// symbols; a decoder that assembles every string on a stack and writes it one
// symbol at a time. The tests hold the real codecs to the same bytes.
#include <cstdint>
#include <vector>

#include "codec/code_stream.h"
#include "codec/codec_image.h"

// The whole stream (its streamSize bytes); the image is not changed.
std::vector<uint8_t> ReferenceEncode(const CodecImage& image, CodeFlavour flavour);

// Same contract as LzwDecode for a codable image.
int32_t ReferenceDecode(uint8_t* firstRow, const CodecImage& image, CodeFlavour flavour);
