/*
 * Turns requests and response headers into the little-endian bytes exchanged by client and host,
 * and back again, and converts the text around them. A request is written as a fixed header
 * followed by its variable parts; the parser checks that header before it acts on any length in
 * it, then copies the parts out in the same order. The text functions turn wide strings into
 * UTF-16 and UTF-16 into UTF-8, refusing malformed surrogates on the way. No function here keeps
 * state between calls.
 */
#include "rapi/rapi_wire.h"

#include <cstring>

#include "common/host_port.h"
#include "protocol/byte_order.h"

namespace {

void appendU16(std::vector<uint8_t>* out, uint16_t value) {
  uint8_t bytes[2];
  writeU16le(bytes, value);
  out->insert(out->end(), bytes, bytes + 2);
}

void appendU32(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t bytes[4];
  writeU32le(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

void appendUtf16(std::vector<uint8_t>* out, const std::u16string& text) {
  for (char16_t unit : text) appendU16(out, static_cast<uint16_t>(unit));
}

// The caller must have checked that 2 * units bytes are there. Units are copied as they come, so
// an unpaired surrogate gets through and is found only by Utf16ToUtf8.
std::u16string readUtf16(const uint8_t* bytes, size_t units) {
  std::u16string text(units, u'\0');
  for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(readU16le(bytes + 2 * i));
  return text;
}

// Relies on the request types being consecutive, 1 to 4; a type added after RAPI_REQUEST_STATUS
// needs the upper bound moved.
bool isKnownType(uint16_t type) {
  return type >= RAPI_REQUEST_PING && type <= RAPI_REQUEST_STATUS;
}

}  // namespace

// The lead byte tells the length and each further byte carries six bits: U+20AC becomes E2 82 AC.
// Surrogate values are not refused here, so callers must sort them out first.
bool AppendUtf8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x110000) {
    out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    return false;
  }
  return true;
}

int32_t SerializeRapiRequest(const RapiRequest& request, std::vector<uint8_t>* out) {
  if (request.libraryPath.size() > RAPI_MAX_PATH_UNITS ||
      request.exportName.size() > RAPI_MAX_NAME_UNITS ||
      request.input.size() > RAPI_MAX_INPUT_BYTES) {
    return RAPI_WIRE_TOO_LONG;
  }
  out->insert(out->end(), RAPI_REQUEST_MAGIC, RAPI_REQUEST_MAGIC + 4);
  appendU16(out, RAPI_WIRE_VERSION);
  appendU16(out, request.type);
  appendU32(out, request.flags);
  // The bounds checked above make these narrowing casts lossless.
  appendU16(out, static_cast<uint16_t>(request.libraryPath.size()));
  appendU16(out, static_cast<uint16_t>(request.exportName.size()));
  appendU32(out, static_cast<uint32_t>(request.input.size()));
  appendUtf16(out, request.libraryPath);
  appendUtf16(out, request.exportName);
  out->insert(out->end(), request.input.begin(), request.input.end());
  return RAPI_WIRE_OK;
}

// Nothing is remembered between calls: after RAPI_WIRE_INCOMPLETE the caller passes the whole
// buffer again, from its first byte, with more in it. *out is written only once every check has
// passed.
int32_t ParseRapiRequest(const uint8_t* bytes, size_t size, RapiRequest* out, size_t* needed) {
  *needed = RAPI_REQUEST_HEADER_SIZE;
  // Reject garbage as soon as its first bytes show it, so that a client
  // that sends anything else is dropped without waiting for its time-out.
  const size_t magicSeen = size < 4 ? size : 4;
  // With no bytes yet, memcmp is skipped, as it must not be given a null pointer even for a length
  // of 0.
  if (magicSeen > 0 && std::memcmp(bytes, RAPI_REQUEST_MAGIC, magicSeen) != 0) {
    return RAPI_WIRE_BAD_MAGIC;
  }
  if (size < RAPI_REQUEST_HEADER_SIZE) return RAPI_WIRE_INCOMPLETE;

  if (readU16le(bytes + 4) != RAPI_WIRE_VERSION) return RAPI_WIRE_BAD_VERSION;
  const uint16_t type = readU16le(bytes + 6);
  if (!isKnownType(type)) return RAPI_WIRE_BAD_TYPE;
  const uint32_t flags = readU32le(bytes + 8);
  const uint16_t pathUnits = readU16le(bytes + 12);
  const uint16_t nameUnits = readU16le(bytes + 14);
  const uint32_t inputBytes = readU32le(bytes + 16);
  // Checked before the total is formed, so *needed never exceeds 20 + 520 + 512 + 65536 = 66588
  // bytes, whatever lengths the client claims.
  if (pathUnits > RAPI_MAX_PATH_UNITS || nameUnits > RAPI_MAX_NAME_UNITS ||
      inputBytes > RAPI_MAX_INPUT_BYTES) {
    return RAPI_WIRE_TOO_LONG;
  }
  if ((flags & ~RAPI_FLAG_STREAM) != 0) return RAPI_WIRE_BAD_FIELD;
  if (type != RAPI_REQUEST_INVOKE && (flags != 0 || pathUnits != 0 || nameUnits != 0 || inputBytes != 0)) {
    return RAPI_WIRE_BAD_FIELD;
  }

  // Path and name count units of two bytes, input counts bytes: 3 path units, 2 name units and 5
  // input bytes give 20 + 6 + 4 + 5 = 35.
  const size_t total = RAPI_REQUEST_HEADER_SIZE + 2 * static_cast<size_t>(pathUnits) +
                       2 * static_cast<size_t>(nameUnits) + inputBytes;
  *needed = total;
  if (size < total) return RAPI_WIRE_INCOMPLETE;

  const uint8_t* cursor = bytes + RAPI_REQUEST_HEADER_SIZE;
  out->type = type;
  out->flags = flags;
  out->libraryPath = readUtf16(cursor, pathUnits);
  cursor += 2 * static_cast<size_t>(pathUnits);
  out->exportName = readUtf16(cursor, nameUnits);
  cursor += 2 * static_cast<size_t>(nameUnits);
  out->input.assign(cursor, cursor + inputBytes);
  return RAPI_WIRE_OK;
}

// The payload count is not checked here; the caller must keep it within RAPI_MAX_PAYLOAD_BYTES, or
// ParseRapiResponseHeader refuses the response.
void SerializeRapiResponseHeader(int32_t result, uint32_t payloadBytes,
                                 uint8_t out[RAPI_RESPONSE_HEADER_SIZE]) {
  std::memcpy(out, RAPI_RESPONSE_MAGIC, 4);
  writeI32le(out + 4, result);
  writeU32le(out + 8, payloadBytes);
}

int32_t ParseRapiResponseHeader(const uint8_t bytes[RAPI_RESPONSE_HEADER_SIZE], int32_t* result,
                                uint32_t* payloadBytes) {
  if (std::memcmp(bytes, RAPI_RESPONSE_MAGIC, 4) != 0) return RAPI_WIRE_BAD_MAGIC;
  *result = readI32le(bytes + 4);
  *payloadBytes = readU32le(bytes + 8);
  // Both outputs are already set at this point, so they count only when the status is
  // RAPI_WIRE_OK.
  if (*payloadBytes > RAPI_MAX_PAYLOAD_BYTES) return RAPI_WIRE_TOO_LONG;
  return RAPI_WIRE_OK;
}

bool WideToUtf16(const wchar_t* text, size_t maxUnits, std::u16string* out) {
  if (text == nullptr) return false;
  out->clear();
  for (const wchar_t* p = text; *p != 0; ++p) {
    const uint32_t value = static_cast<uint32_t>(*p);
    if (sizeof(wchar_t) == 2 || value < 0x10000) {
      // A 16-bit wchar_t is UTF-16 already; a 32-bit one below 0x10000 must
      // not be a lone surrogate.
      if (sizeof(wchar_t) != 2 && value >= 0xD800 && value <= 0xDFFF) return false;
      out->push_back(static_cast<char16_t>(value));
    } else {
      if (value > 0x10FFFF) return false;
      // Splits the 20-bit offset into two halves of ten bits: U+1F600 gives offset 0xF600, hence
      // D83D and DE00.
      const uint32_t offset = value - 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
    // Tested after each character, so an overlong string is not read to its end; a surrogate pair
    // counts as two units. *out then holds a partial text.
    if (out->size() > maxUnits) return false;
  }
  return true;
}

bool Utf16ToUtf8(const std::u16string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    // A low surrogate is consumed together with its high one below, so one met here has no
    // partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size()) return false;
      const uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    // The result can be ignored: a pair yields at most U+10FFFF, which AppendUtf8 accepts.
    AppendUtf8(unit, out);
  }
  return true;
}

bool ParseHandheldAddress(const std::string& text, std::string* host, uint16_t* port,
                          std::string* error) {
  std::string ignored;
  std::string* why = error != nullptr ? error : &ignored;
  // A port alone is a handheld host on this machine.
  const bool portAlone = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!portAlone) return ParseHostPort(text, PortZero::Refused, host, port, why);
  if (!ParsePort(text, PortZero::Refused, port, why)) return false;
  *host = "127.0.0.1";
  return true;
}
