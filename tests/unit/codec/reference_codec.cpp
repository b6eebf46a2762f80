/*
 * Turns rows of symbols into an LZW code stream and back, one plain step at a time. Encoding lays
 * all rows end to end as one symbol list, so strings run across row ends, and sends each code
 * through a bit writer that keeps a byte and bit position. Decoding rebuilds the string table from
 * the codes alone, one string behind the encoder, so the two test for a wider code differently yet
 * must switch at the same code.
 */
#include "tests/unit/codec/reference_codec.h"

#include <cstddef>

namespace {

// k and b are the next free byte and bit. High writes a code's highest bit first, from bit 7 down;
// Low its lowest bit first, from bit 0 up. Bits are only ORed in, so the buffer must grow with
// zeros.
void PutCodeAt(std::vector<uint8_t>& out, int64_t& k, int32_t& b, int32_t code, int32_t n, CodeFlavour flavour) {
  for (int32_t i = 0; i < n; ++i) {
    if (static_cast<size_t>(k) >= out.size()) out.resize(out.size() * 2 + 16, 0);
    const int32_t bit = flavour == CodeFlavour::High ? (code >> (n - 1 - i)) & 1 : (code >> i) & 1;
    if (bit) out[static_cast<size_t>(k)] |= static_cast<uint8_t>(flavour == CodeFlavour::High ? 0x80 >> b : 1 << b);
    if (++b == 8) {
      b = 0;
      ++k;
    }
  }
}

}  // namespace

std::vector<uint8_t> ReferenceEncode(const CodecImage& image, CodeFlavour flavour) {
  const bool high = flavour == CodeFlavour::High;
  const int32_t w0 = high ? 9 : image.bitsPerPixel + 1;
  const int32_t clearCode = 1 << (w0 - 1);
  const int32_t limit = high ? 4095 : 4096;
  std::vector<uint8_t> out(64, 0);
  int64_t k = 0;
  int32_t b = 0;
  if (!high) {
    out[1] = static_cast<uint8_t>(w0);
    k = 2;
  }
  std::vector<int32_t> hash(5003, -1);
  std::vector<int16_t> codes(5003, 0);
  int32_t w = w0;
  int32_t nextFree = clearCode + 2;
  PutCodeAt(out, k, b, clearCode, w0, flavour);
  std::vector<uint8_t> symbols;
  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.buffer + static_cast<int64_t>(y) * stride;
    for (int32_t x = 0; x < image.width; ++x)
      symbols.push_back(high ? row[x] : (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4);
  }
  int32_t prefix = symbols[0];
  for (size_t s = 1; s < symbols.size(); ++s) {
    const int32_t c = symbols[s];
    const int32_t key = c * 4096 + prefix;
    int32_t i = (c * 16) ^ prefix;
    bool matched = false;
    if (hash[i] == key) {
      matched = true;
    } else if (hash[i] >= 0) {
      // From slot 0 the usual step would be 5003, which lands on slot 0 again, hence 1.
      const int32_t d = i == 0 ? 1 : 5003 - i;
      for (;;) {
        i -= d;
        if (i < 0) i += 5003;
        if (hash[i] == key) {
          matched = true;
          break;
        }
        // A slot holding key 0, the pair "0 0", stops the search just as an empty one does; the
        // new string then takes that slot.
        if (hash[i] <= 0) break;
      }
    }
    if (matched) {
      prefix = codes[i];
      continue;
    }
    PutCodeAt(out, k, b, prefix, w, flavour);
    // Tested before nextFree is given out: at 9 bits High widens when it is 511, at 5 bits Low
    // when it is 32.
    if (high ? nextFree >= (1 << w) - 1 : nextFree > (1 << w) - 1) ++w;
    prefix = c;
    if (nextFree < limit) {
      codes[i] = static_cast<int16_t>(nextFree++);
      hash[i] = key;
    } else {
      hash.assign(5003, -1);
      // The width is spelled out because the test above has just raised w to 13 at the limit.
      PutCodeAt(out, k, b, clearCode, 12, flavour);
      w = w0;
      nextFree = clearCode + 2;
    }
  }
  PutCodeAt(out, k, b, prefix, w, flavour);
  PutCodeAt(out, k, b, clearCode + 1, w, flavour);
  out.resize(static_cast<size_t>(k + 1), 0);
  return out;
}

int32_t ReferenceDecode(uint8_t* firstRow, const CodecImage& image, CodeFlavour flavour) {
  const bool high = flavour == CodeFlavour::High;
  const int64_t size = image.streamSize;
  auto byteAt = [&](int64_t i) -> uint32_t { return i < size ? image.buffer[i] : 0; };
  int64_t k = 0;
  int32_t w0 = 9;
  if (!high) {
    if (size < 2) return LZW_ENDED_EARLY;
    w0 = image.buffer[1];
    if (w0 < 2 || w0 > 12) return LZW_BAD_STREAM;
    k = 2;
  }
  int32_t b = 0;
  const int32_t clearCode = 1 << (w0 - 1);
  std::vector<uint16_t> prefix(4096), last(4096), first(4096);
  std::vector<uint8_t> stack(65536);
  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  int32_t row = 0;
  int32_t x = 0;
  int32_t w = 0, next = 0, threshold = 0, previous = -1;
  auto initialise = [&] {
    for (int32_t c = 0; c < 4096; ++c) {
      // 0xFFFF marks a single symbol, where a string's chain ends; 0xFFFE marks a code with no
      // string yet.
      prefix[c] = c < clearCode ? 0xFFFF : 0xFFFE;
      last[c] = first[c] = static_cast<uint16_t>(c);
    }
    w = w0;
    next = clearCode + 2;
    threshold = high ? (1 << w0) - 1 : 1 << w0;
    previous = -1;
  };
  initialise();
  for (;;) {
    if ((k * 8 + b) + w > size * 8) return LZW_ENDED_EARLY;
    int32_t code;
    if (high) {
      const uint32_t word = (byteAt(k) << 24) | (byteAt(k + 1) << 16) | (byteAt(k + 2) << 8) | byteAt(k + 3);
      code = static_cast<int32_t>(static_cast<uint32_t>(word << b) >> (32 - w));
    } else {
      const uint32_t word = byteAt(k) | (byteAt(k + 1) << 8) | (byteAt(k + 2) << 16) | (byteAt(k + 3) << 24);
      code = static_cast<int32_t>((word >> b) & ((1u << w) - 1));
    }
    b += w;
    k += b / 8;
    b %= 8;
    if (code == clearCode) {
      initialise();
      continue;
    }
    if (code == clearCode + 1) return LZW_ENDED_EARLY;
    if (prefix[code] == 0xFFFE && (previous < 0 || code != next)) return LZW_BAD_STREAM;
    if (previous >= 0) {
      if (next >= 4096) return LZW_BAD_STREAM;
      // A code equal to next names the string being made right now: the previous string plus its
      // own first symbol. With 258 next, reading 0 and then 258 makes 258 "0 0".
      last[next] = prefix[code] == 0xFFFE ? first[previous] : first[code];
      prefix[next] = static_cast<uint16_t>(previous);
      first[next] = first[previous];
      ++next;
      if (next >= threshold && w < 12) {
        ++w;
        threshold = high ? 2 * threshold + 1 : 2 * threshold;
      }
    }
    int32_t top = 65536;
    for (int32_t c = code;; c = prefix[c]) {
      if (top == 0) return LZW_BAD_STREAM;
      stack[--top] = static_cast<uint8_t>(last[c]);
      if (prefix[c] == 0xFFFF) break;
    }
    for (; top < 65536; ++top) {
      uint8_t* out = firstRow + static_cast<int64_t>(row) * stride;
      const uint8_t symbol = stack[top];
      if (image.bitsPerPixel == 8)
        out[x] = symbol;
      else if (x & 1)
        out[x / 2] |= symbol & 15;
      else
        out[x / 2] = static_cast<uint8_t>(symbol << 4);
      if (++x == image.width) {
        x = 0;
        // Returns at the last symbol, so END_CODE is not read after a complete image.
        if (++row == image.height) return LZW_OK;
      }
    }
    previous = code;
  }
}
