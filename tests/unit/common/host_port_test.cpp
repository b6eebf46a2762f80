/*
 * Checks the parsers that turn text into a host and port, a port alone or a whole number. Tables
 * pair each text with its verdict and result, and the loops start the outputs at marker values so
 * that a refused text can be seen to leave them alone. The host and port tests also look in the
 * error for words that tell the reader what was wrong. Port 0 passes or fails by the PortZero
 * argument, not by the text.
 */
#include "common/host_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct HostPortCase {
  const char* text;
  PortZero zero;
  bool valid;
  const char* host;  // or, for a refused text, a word the error must hold
  uint16_t port;
};

// A leading zero is fine within five digits, so 09710 gives 9710, while 123456 is refused. An IPv6
// address needs brackets, since in ::1:9710 the last group could be address or port; the brackets
// are not part of the host returned.
const HostPortCase HOST_PORT_CASES[] = {
    {"localhost:1", PortZero::Refused, true, "localhost", 1},
    {"127.0.0.1:65535", PortZero::Refused, true, "127.0.0.1", 65535},
    {"[::1]:9710", PortZero::Refused, true, "::1", 9710},
    {"[fe80::1%eth0]:80", PortZero::Refused, true, "fe80::1%eth0", 80},
    {"host.example:09710", PortZero::Refused, true, "host.example", 9710},
    {"0.0.0.0:0", PortZero::MeansAnyPort, true, "0.0.0.0", 0},
    {"", PortZero::Refused, false, "no address", 0},
    {"localhost", PortZero::Refused, false, "no port", 0},
    {"host:", PortZero::Refused, false, "port ''", 0},
    {":9710", PortZero::Refused, false, "no host", 0},
    {"host:0", PortZero::Refused, false, "port 0", 0},
    {"host:65536", PortZero::MeansAnyPort, false, "65536", 0},
    {"host:123456", PortZero::Refused, false, "123456", 0},
    {"host:+80", PortZero::Refused, false, "+80", 0},
    {"host:-1", PortZero::MeansAnyPort, false, "-1", 0},
    {"host:0x50", PortZero::Refused, false, "0x50", 0},
    {"host: 80", PortZero::Refused, false, " 80", 0},
    {"host:80 ", PortZero::Refused, false, "80 ", 0},
    {" host:80", PortZero::Refused, false, "bad character", 0},
    {"my host:80", PortZero::Refused, false, "bad character", 0},
    {"a/b:80", PortZero::Refused, false, "bad character", 0},
    {"[::1]", PortZero::Refused, false, "no ':PORT'", 0},
    {"[::1]9710", PortZero::Refused, false, "no ':PORT'", 0},
    {"[::1:9710", PortZero::Refused, false, "no ']'", 0},
    {"[]:9710", PortZero::Refused, false, "between the brackets", 0},
    {"::1:9710", PortZero::Refused, false, "brackets", 0},
    {"::1", PortZero::MeansAnyPort, false, "brackets", 0},
};

TEST(HostPort, TakesOneShapeAndSaysWhatIsWrong) {
  for (const HostPortCase& c : HOST_PORT_CASES) {
    // No valid case yields this host or port 7, so finding them afterwards proves that nothing was
    // written.
    std::string host = "unchanged";
    uint16_t port = 7;
    std::string error;
    // A wrong verdict stops the test, because the checks below choose what to expect by c.valid.
    ASSERT_EQ(ParseHostPort(c.text, c.zero, &host, &port, &error), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_NE(error.find(c.host), std::string::npos) << c.text << ": " << error;
      EXPECT_EQ(host, "unchanged") << c.text;
      EXPECT_EQ(port, 7) << c.text;
    }
  }
}

TEST(HostPort, RefusesOverlongInputButTakesTheLongestName) {
  // The name and the six characters of ":65535" come to exactly MAX_HOST_PORT_TEXT, so one more
  // letter is over the limit.
  const std::string longest = std::string(MAX_HOST_PORT_TEXT - 6, 'a') + ":65535";
  std::string host;
  uint16_t port = 0;
  std::string error;
  EXPECT_TRUE(ParseHostPort(longest, PortZero::Refused, &host, &port, &error)) << error;
  EXPECT_FALSE(ParseHostPort("a" + longest, PortZero::Refused, &host, &port, &error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  EXPECT_FALSE(ParseHostPort(std::string(100000, '9'), PortZero::Refused, &host, &port, &error));
}

TEST(HostPort, PortZeroOnlyWhereItMeansAnyPort) {
  uint16_t port = 9;
  std::string error;
  EXPECT_TRUE(ParsePort("0", PortZero::MeansAnyPort, &port, &error));
  EXPECT_EQ(port, 0);
  EXPECT_FALSE(ParsePort("0", PortZero::Refused, &port, &error));
  EXPECT_NE(error.find("1 to 65535"), std::string::npos) << error;
  // Five zeros pass as a length but still mean port 0, so PortZero::Refused applies to the value
  // and not to the spelling "0".
  EXPECT_FALSE(ParsePort("00000", PortZero::Refused, &port, &error));
  // The value 1 would be in range; it is the length that is refused.
  EXPECT_FALSE(ParsePort("000001", PortZero::MeansAnyPort, &port, &error));  // six digits
}

TEST(WholeNumber, DecimalOrHexWithinItsRange) {
  // Both ends of a range belong to it. A minus goes with decimal only, so -0x5 is refused although
  // -5 lies in its range. 9223372036854775808 is one above INT64_MAX and would wrap to INT64_MIN,
  // inside the range given, so overflow has to be caught before the range is compared.
  const struct {
    const char* text;
    int64_t min;
    int64_t max;
    bool valid;
    int64_t value;
  } CASES[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"-5", -5, 5, true, -5},
      {"0x1F", 0, 255, true, 31},
      {"0XfF", 0, 255, true, 255},
      {"9223372036854775807", INT64_MIN, INT64_MAX, true, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
      {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
      {"99999999999999999999999", INT64_MIN, INT64_MAX, false, 0},
      {"0xFFFFFFFFFFFFFFFFF", INT64_MIN, INT64_MAX, false, 0},
      {"11", 0, 10, false, 0},
      {"-6", -5, 5, false, 0},
      {"", 0, 10, false, 0},
      {"-", -5, 5, false, 0},
      {"0x", 0, 10, false, 0},
      {"+5", 0, 10, false, 0},
      {" 5", 0, 10, false, 0},
      {"5 ", 0, 10, false, 0},
      {"5x", 0, 10, false, 0},
      {"-0x5", -10, 10, false, 0},
      {"1e3", 0, 10000, false, 0},
  };
  for (const auto& c : CASES) {
    // No valid case has the value 42, so it shows that a refused text leaves the output untouched.
    int64_t value = 42;
    ASSERT_EQ(ParseWholeNumber(c.text, c.min, c.max, &value), c.valid) << c.text;
    EXPECT_EQ(value, c.valid ? c.value : 42) << c.text;
  }
}

}  // namespace
