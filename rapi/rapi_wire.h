#pragma once
// The bytes between the remote-API client and the handheld host, shared by
// both sides. Pure functions on buffers; no sockets here.
//
// A connection starts with one request from the client:
//
//   offset size
//        0    4  magic "KRPQ" (4B 52 50 51)
//        4    2  version, 1
//        6    2  type: 1 ping, 2 invoke, 3 screen, 4 status
//        8    4  flags: bit 0 stream mode (invoke only; no other bit is defined)
//       12    2  library path length in UTF-16 code units (<= RAPI_MAX_PATH_UNITS)
//       14    2  export name length in UTF-16 code units (<= RAPI_MAX_NAME_UNITS)
//       16    4  input byte count (<= RAPI_MAX_INPUT_BYTES)
//       20       library path, UTF-16LE; export name, UTF-16LE; input bytes
//
// Only an invoke carries a path, a name or input; the other types have all
// three lengths 0. The host answers with one response:
//
//        0    4  magic "KRPA" (4B 52 50 41)
//        4    4  result, signed: 0, a positive Win32 error code, or a negative HRESULT
//        8    4  payload byte count (<= RAPI_MAX_PAYLOAD_BYTES), then the payload
//
// An invoke in stream mode whose result is 0 has no payload, and from then on
// the connection is the stream between the caller and the export. A screen
// request returns the 153 600 bytes of the true screen (row-major RGB565,
// low byte first); a status request returns "key=value" lines of text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rapi/rapi_results.h"

constexpr uint8_t RAPI_REQUEST_MAGIC[4] = {'K', 'R', 'P', 'Q'};
constexpr uint8_t RAPI_RESPONSE_MAGIC[4] = {'K', 'R', 'P', 'A'};
constexpr uint16_t RAPI_WIRE_VERSION = 1;

constexpr size_t RAPI_REQUEST_HEADER_SIZE = 20;
constexpr size_t RAPI_RESPONSE_HEADER_SIZE = 12;

constexpr uint16_t RAPI_MAX_PATH_UNITS = 260;  // MAX_PATH of the handheld
constexpr uint16_t RAPI_MAX_NAME_UNITS = 256;
constexpr uint32_t RAPI_MAX_INPUT_BYTES = 65536;
constexpr uint32_t RAPI_MAX_PAYLOAD_BYTES = 1u << 20;

enum RapiRequestType : uint16_t {
  RAPI_REQUEST_PING = 1,    // is a host there? (what CeRapiInitEx waits for)
  RAPI_REQUEST_INVOKE = 2,  // load a library and call an export
  RAPI_REQUEST_SCREEN = 3,  // the host's true screen, for tests and tools
  RAPI_REQUEST_STATUS = 4,  // the host's counters, for tests and tools
};

constexpr uint32_t RAPI_FLAG_STREAM = 1;

// Results of the parsers: complete, need more bytes, or why the bytes are bad.
enum RapiWireStatus : int32_t {
  RAPI_WIRE_OK = 0,
  RAPI_WIRE_INCOMPLETE = 1,
  RAPI_WIRE_BAD_MAGIC = -1,
  RAPI_WIRE_BAD_VERSION = -2,
  RAPI_WIRE_BAD_TYPE = -3,
  RAPI_WIRE_TOO_LONG = -4,
  RAPI_WIRE_BAD_FIELD = -5,
};

struct RapiRequest {
  uint16_t type = RAPI_REQUEST_PING;
  uint32_t flags = 0;
  std::u16string libraryPath;
  std::u16string exportName;
  std::vector<uint8_t> input;
};

// Appends the request's bytes to *out. RAPI_WIRE_TOO_LONG (and nothing
// appended) when a field is over its bound.
int32_t SerializeRapiRequest(const RapiRequest& request, std::vector<uint8_t>* out);

// Looks at the first `size` bytes of a connection. RAPI_WIRE_INCOMPLETE with
// *needed set to the total the request will have once the header is there
// (or to the header size before that); RAPI_WIRE_OK with the request in *out
// and *needed its byte count; a negative status for bytes that can never
// become a valid request. Reads nothing past `size` and never more than the
// request itself, so the bytes after it (the stream) stay untouched.
int32_t ParseRapiRequest(const uint8_t* bytes, size_t size, RapiRequest* out, size_t* needed);

void SerializeRapiResponseHeader(int32_t result, uint32_t payloadBytes,
                                 uint8_t out[RAPI_RESPONSE_HEADER_SIZE]);
int32_t ParseRapiResponseHeader(const uint8_t bytes[RAPI_RESPONSE_HEADER_SIZE], int32_t* result,
                                uint32_t* payloadBytes);

// Appends one code point as UTF-8; false (nothing appended) above U+10FFFF.
bool AppendUtf8(uint32_t codePoint, std::string* out);

// A wide string of the caller's platform (16-bit wchar_t on Windows, 32-bit
// on Linux) as UTF-16, at most maxUnits units. False for a null pointer, a
// value that is no Unicode scalar, or a string that is too long.
bool WideToUtf16(const wchar_t* text, size_t maxUnits, std::u16string* out);
// False for an unpaired surrogate.
bool Utf16ToUtf8(const std::u16string& text, std::string* out);

// "PORT" (a host on this machine) or HOST:PORT as ParseHostPort reads it
// ("[::1]:PORT" for an IPv6 address); port 1 to 65535. *error (when given)
// says what is wrong.
bool ParseHandheldAddress(const std::string& text, std::string* host, uint16_t* port,
                          std::string* error = nullptr);
