// The bytes between the remote-API client and the host, and the client's
// checks that need no host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "rapi/rapi_client.h"
#include "rapi/rapi_wire.h"

namespace {

// A small valid invocation with one or two items in each variable part: 2 path units, 1 name unit
// and 1 input byte. The tests below start from it and alter one thing at a time.
RapiRequest agentInvocation() {
  RapiRequest request;
  request.type = RAPI_REQUEST_INVOKE;
  request.flags = RAPI_FLAG_STREAM;
  request.libraryPath = u"\\W";
  request.exportName = u"T";
  request.input = {0xAB};
  return request;
}

// Written out by hand so that the serialiser and the parser are each held to the format and not
// just to each other. Numbers are little-endian, and the lengths count UTF-16 units for the
// strings but bytes for the input. The fixed header takes 20 bytes and the variable part 4 + 2 +
// 1, so the whole is 27 bytes.
const std::vector<uint8_t> AGENT_INVOCATION_BYTES = {
    0x4B, 0x52, 0x50, 0x51,  // "KRPQ"
    0x01, 0x00,              // version 1
    0x02, 0x00,              // invoke
    0x01, 0x00, 0x00, 0x00,  // stream mode
    0x02, 0x00,              // path: 2 units
    0x01, 0x00,              // name: 1 unit
    0x01, 0x00, 0x00, 0x00,  // 1 input byte
    0x5C, 0x00, 0x57, 0x00,  // "\W"
    0x54, 0x00,              // "T"
    0xAB,                    // input
};

TEST(RapiWire, InvocationRequestBytes) {
  std::vector<uint8_t> bytes;
  ASSERT_EQ(SerializeRapiRequest(agentInvocation(), &bytes), RAPI_WIRE_OK);
  EXPECT_EQ(bytes, AGENT_INVOCATION_BYTES);

  RapiRequest parsed;
  size_t needed = 0;
  ASSERT_EQ(ParseRapiRequest(bytes.data(), bytes.size(), &parsed, &needed), RAPI_WIRE_OK);
  // On success the parser reports the length of the whole request, here 27, which tells the caller
  // how much to consume.
  EXPECT_EQ(needed, bytes.size());
  EXPECT_EQ(parsed.type, RAPI_REQUEST_INVOKE);
  EXPECT_EQ(parsed.libraryPath, u"\\W");
  EXPECT_EQ(parsed.exportName, u"T");
  EXPECT_EQ(parsed.input, std::vector<uint8_t>{0xAB});
}

// Bytes may arrive in pieces, so a valid prefix has to be told apart from a bad request and must
// say how many bytes to wait for.
TEST(RapiWire, EveryTruncationAsksForMoreAndNeverReadsPastTheBytes) {
  for (size_t size = 0; size < AGENT_INVOCATION_BYTES.size(); ++size) {
    // A copy of exactly `size` bytes, so that a sanitizer sees any overread.
    std::vector<uint8_t> prefix(AGENT_INVOCATION_BYTES.begin(), AGENT_INVOCATION_BYTES.begin() + size);
    RapiRequest parsed;
    size_t needed = 0;
    EXPECT_EQ(ParseRapiRequest(prefix.data(), prefix.size(), &parsed, &needed), RAPI_WIRE_INCOMPLETE) << size;
    // Asking for no more than is already there would leave a reader waiting for that amount
    // without progress.
    EXPECT_GT(needed, size);
    // Two stages: until the header is whole its length fields can't be read, so 19 bytes ask for
    // 20. From 20 bytes on, the total is known and the answer is 27.
    EXPECT_EQ(needed, size < RAPI_REQUEST_HEADER_SIZE ? RAPI_REQUEST_HEADER_SIZE : AGENT_INVOCATION_BYTES.size());
  }
  // Bytes after the request belong to the stream and are left alone.
  std::vector<uint8_t> more = AGENT_INVOCATION_BYTES;
  more.push_back(0x05);
  RapiRequest parsed;
  size_t needed = 0;
  EXPECT_EQ(ParseRapiRequest(more.data(), more.size(), &parsed, &needed), RAPI_WIRE_OK);
  EXPECT_EQ(needed, AGENT_INVOCATION_BYTES.size());
}

// Each case overwrites one header field of a valid request, so the result can only come from that
// field. The buffer stays 27 bytes long, hence a length over its limit has to be refused before
// the parser asks for more bytes; otherwise the answer would be incomplete. The input size
// 0xFFFFFFFF would also wrap a 32-bit total: 26 + 0xFFFFFFFF gives 25.
TEST(RapiWire, BadRequestsAreRejectedByTheirHeader) {
  const struct {
    size_t offset;
    std::vector<uint8_t> bytes;
    int32_t expected;
  } CASES[] = {
      {0, {'G'}, RAPI_WIRE_BAD_MAGIC},                  // garbage shows in its first byte
      {3, {'X'}, RAPI_WIRE_BAD_MAGIC},
      {4, {0x02, 0x00}, RAPI_WIRE_BAD_VERSION},
      {6, {0x00, 0x00}, RAPI_WIRE_BAD_TYPE},
      {6, {0x05, 0x00}, RAPI_WIRE_BAD_TYPE},
      {8, {0x03, 0x00, 0x00, 0x00}, RAPI_WIRE_BAD_FIELD},  // an unknown flag
      {12, {0x05, 0x01}, RAPI_WIRE_TOO_LONG},               // 261 path units
      {14, {0x01, 0x01}, RAPI_WIRE_TOO_LONG},               // 257 name units
      {16, {0x01, 0x00, 0x01, 0x00}, RAPI_WIRE_TOO_LONG},   // 65 537 input bytes
      {16, {0xFF, 0xFF, 0xFF, 0xFF}, RAPI_WIRE_TOO_LONG},
      {6, {0x01, 0x00}, RAPI_WIRE_BAD_FIELD},               // a ping with a path
  };
  for (const auto& c : CASES) {
    std::vector<uint8_t> bytes = AGENT_INVOCATION_BYTES;
    for (size_t i = 0; i < c.bytes.size(); ++i) bytes[c.offset + i] = c.bytes[i];
    RapiRequest parsed;
    size_t needed = 0;
    EXPECT_EQ(ParseRapiRequest(bytes.data(), bytes.size(), &parsed, &needed), c.expected) << c.offset;
  }
}

TEST(RapiWire, OversizeFieldsAreNotSerialised) {
  RapiRequest request = agentInvocation();
  request.libraryPath.assign(RAPI_MAX_PATH_UNITS + 1, u'a');
  std::vector<uint8_t> bytes;
  EXPECT_EQ(SerializeRapiRequest(request, &bytes), RAPI_WIRE_TOO_LONG);
  // The failure comes before anything is appended, so a caller can't send half a request.
  EXPECT_TRUE(bytes.empty());
}

TEST(RapiWire, ResponseHeader) {
  uint8_t bytes[RAPI_RESPONSE_HEADER_SIZE];
  SerializeRapiResponseHeader(RAPI_E_BUSY, 7, bytes);
  // Magic, result and payload length, four bytes each. The result 0x800700AA goes out low byte
  // first as AA 00 07 80.
  const uint8_t EXPECTED[] = {0x4B, 0x52, 0x50, 0x41, 0xAA, 0x00, 0x07, 0x80, 0x07, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), std::vector<uint8_t>(EXPECTED, EXPECTED + 12));
  int32_t result = 0;
  uint32_t payload = 0;
  ASSERT_EQ(ParseRapiResponseHeader(bytes, &result, &payload), RAPI_WIRE_OK);
  EXPECT_EQ(result, RAPI_E_BUSY);
  EXPECT_EQ(payload, 7u);
  // Changing the lowest and highest byte of the length makes it 0xFF0000FF.
  bytes[8] = 0xFF;
  bytes[11] = 0xFF;
  EXPECT_EQ(ParseRapiResponseHeader(bytes, &result, &payload), RAPI_WIRE_TOO_LONG);
  // The length is still too large here, so this answer shows that the magic is checked first.
  bytes[0] = 'X';
  EXPECT_EQ(ParseRapiResponseHeader(bytes, &result, &payload), RAPI_WIRE_BAD_MAGIC);
}

// The path holds a character of one UTF-16 unit but two UTF-8 bytes, and one that needs a
// surrogate pair in UTF-16 and four bytes in UTF-8.
TEST(RapiWire, WideStringsTravelAsUtf16) {
  std::u16string units;
  ASSERT_TRUE(WideToUtf16(L"\\Windows\\t\u00e9\U0001F600.dll", RAPI_MAX_PATH_UNITS, &units));
  EXPECT_EQ(units, u"\\Windows\\t\u00e9\U0001F600.dll");
  std::string text;
  ASSERT_TRUE(Utf16ToUtf8(units, &text));
  EXPECT_EQ(text, "\\Windows\\t\xC3\xA9\xF0\x9F\x98\x80.dll");

  EXPECT_FALSE(WideToUtf16(nullptr, 10, &units));
  // Four units against a limit of three: the string is refused, not cut.
  EXPECT_FALSE(WideToUtf16(L"abcd", 3, &units));
  // Surrogates without their partner have no UTF-8 form: a high one alone, a low one alone, and a
  // high one followed by a letter.
  EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, u'\xD800'), &text));
  EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, u'\xDC00'), &text));
  EXPECT_FALSE(Utf16ToUtf8(std::u16string({u'\xD800', u'a'}), &text));
}

// A bare number is a port on the loopback address. An IPv6 host needs brackets, because its own
// colons would hide where the port begins. Ports run from 1 to 65535, in digits only.
TEST(RapiWire, HandheldAddress) {
  const struct {
    const char* text;
    bool valid;
    const char* host;
    uint16_t port;
  } CASES[] = {
      {"9711", true, "127.0.0.1", 9711},
      {"localhost:1", true, "localhost", 1},
      {"127.0.0.1:65535", true, "127.0.0.1", 65535},
      {"[::1]:9710", true, "::1", 9710},
      {"", false, "", 0},        {"0", false, "", 0},        {"65536", false, "", 0},
      {"12ab", false, "", 0},    {":9710", false, "", 0},    {"host:", false, "", 0},
      {"::1:9710", false, "", 0}, {"[::1]9710", false, "", 0}, {"[]:9710", false, "", 0},
      {"host:+80", false, "", 0}, {"host:123456", false, "", 0},
  };
  for (const auto& c : CASES) {
    std::string host;
    uint16_t port = 0;
    ASSERT_EQ(ParseHandheldAddress(c.text, &host, &port), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

TEST(RapiClient, ChecksItsArgumentsBeforeGoingAnywhere) {
  // The first member carries the struct's own size; 12 differs from sizeof(RAPIINIT) where
  // pointers take 8 bytes.
  RAPIINIT small{12, nullptr, 0};
  EXPECT_EQ(CeRapiInitEx(&small), RAPI_E_INVALIDARG);
  EXPECT_EQ(small.heRapiInit, nullptr);
  EXPECT_EQ(CeRapiInitEx(nullptr), RAPI_E_INVALIDARG);

  uint32_t outputSize = 5;
  // Any non-null value will do: it is not read through, it only shows that the call clears the
  // output pointer even when it fails.
  uint8_t* output = reinterpret_cast<uint8_t*>(&outputSize);
  EXPECT_EQ(CeRapiInvoke(L"\\Windows\\tidewell_a.dll", L"Tidewell", 0, nullptr, &outputSize,
                         &output, nullptr, 0),
            RAPI_E_NOTIMPL);
  EXPECT_EQ(outputSize, 0u);
  EXPECT_EQ(output, nullptr);
  IRAPIStream* stream = reinterpret_cast<IRAPIStream*>(&outputSize);
  // This time a stream is asked for, so the missing library path is what gets refused, and the
  // stream pointer is cleared too.
  EXPECT_EQ(CeRapiInvoke(nullptr, L"Tidewell", 0, nullptr, nullptr, nullptr, &stream, 0),
            RAPI_E_INVALIDARG);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(CeRapiFreeBuffer(nullptr), 0);

  // Shutting down what never started, twice, is harmless.
  EXPECT_EQ(CeRapiUninit(), 0);
  EXPECT_EQ(CeRapiUninit(), 0);
}

TEST(RapiClient, StartsOnceUntilShutDown) {
  // A bare port, so loopback port 1. The starts below still succeed, which shows that starting
  // does not wait for a handheld.
  setenv("KESTRANE_HANDHELD", "1", 1);  // nothing answers there
  RAPIINIT init{sizeof(RAPIINIT), nullptr, 0};
  ASSERT_EQ(CeRapiInitEx(&init), 0);
  RAPIINIT again{sizeof(RAPIINIT), nullptr, 0};
  EXPECT_EQ(CeRapiInitEx(&again), RAPI_E_ALREADY_STARTED);
  EXPECT_EQ(CeRapiUninit(), 0);
  // The refused struct can be used again once the first start has been shut down.
  EXPECT_EQ(CeRapiInitEx(&again), 0);
  EXPECT_EQ(CeRapiUninit(), 0);
}

}  // namespace
