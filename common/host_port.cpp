/*
 * Turns typed text into numbers, ports and host and port pairs, accepting a text only as a whole.
 * Numbers are read as an unsigned 64-bit magnitude and get their sign afterwards. The port parser
 * narrows the allowed form before it calls the number parser; the address parser splits the text,
 * checks the host's characters, then parses the port. Results are stored only after the last check
 * has passed, so a failed call changes nothing but the error text.
 */
#include "common/host_port.h"

namespace {

int32_t digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits from `at` on as one magnitude; false on anything else or when
// it would not fit in 64 bits.
bool parseMagnitude(const std::string& text, size_t at, bool hex, uint64_t* magnitude) {
  // Catches an empty text and a lone "-", which would otherwise count as 0.
  if (at >= text.size()) return false;
  const uint64_t base = hex ? 16 : 10;
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const int32_t digit = digitValue(text[at], hex);
    if (digit < 0) return false;
    // Tested before multiplying, since unsigned arithmetic would wrap unnoticed. In decimal,
    // 1844674407370955161 may still take the digit 5, which gives UINT64_MAX, but not 6.
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return false;
    value = value * base + static_cast<uint64_t>(digit);
  }
  *magnitude = value;
  return true;
}

// Characters a host name or address may hold: none that could end the
// field, start another, or hide in a log line.
bool isHostCharacter(char c) {
  // The range drops spaces, control characters and bytes above '~', whether char is signed or not.
  return c > ' ' && c <= '~' && c != '[' && c != ']' && c != '/' && c != '@';
}

bool parseHost(const std::string& host, const std::string& text, std::string* error) {
  for (char c : host) {
    if (!isHostCharacter(c)) {
      *error = "bad character in the host of '" + text + "'";
      return false;
    }
  }
  return true;
}

// Splits the text into its host and port texts; false with *error when the
// shape is wrong, before either part is looked at.
bool splitHostPort(const std::string& text, std::string* host, std::string* port,
                   std::string* error) {
  // For "[::1]:9710" the bracket closes at index 4, so the host is the 3 characters from index 1
  // and the port starts at index 6.
  if (text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) {
      *error = "no ']' closing the IPv6 address in '" + text + "'";
    } else if (close == 1) {
      *error = "nothing between the brackets in '" + text + "'";
    } else if (close + 1 >= text.size() || text[close + 1] != ':') {
      *error = "no ':PORT' after the ']' in '" + text + "'";
    } else {
      *host = text.substr(1, close - 1);
      *port = text.substr(close + 2);
      return true;
    }
    return false;
  }
  const size_t colon = text.find(':');
  // A second colon is refused because nothing would show where the address ends and the port
  // begins. An empty port, as in "host:", passes here and fails in ParsePort.
  if (colon == std::string::npos) {
    *error = "no port in '" + text + "' (want HOST:PORT)";
  } else if (text.find(':', colon + 1) != std::string::npos) {
    *error = "an IPv6 address takes brackets, as in [::1]:9710 (got '" + text + "')";
  } else if (colon == 0) {
    *error = "no host before the ':' in '" + text + "'";
  } else {
    *host = text.substr(0, colon);
    *port = text.substr(colon + 1);
    return true;
  }
  return false;
}

}  // namespace

bool ParseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t sign = negative ? 1 : 0;
  // A minus sign rules out hex, so "-0x10" is read as decimal and fails at the 'x'. A bare "0x" is
  // too short and fails the same way.
  const bool hex = !negative && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  uint64_t magnitude = 0;
  if (!parseMagnitude(text, hex ? 2 : sign, hex, &magnitude)) return false;
  const uint64_t mostNegative = uint64_t{1} << 63;
  if (magnitude > (negative ? mostNegative : mostNegative - 1)) return false;
  // The magnitude 2^63 has its own case because it does not fit in an int64_t before negation.
  const int64_t value = !negative ? static_cast<int64_t>(magnitude)
                        : magnitude == mostNegative ? INT64_MIN
                                                    : -static_cast<int64_t>(magnitude);
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

bool ParsePort(const std::string& text, PortZero zero, uint16_t* port, std::string* error) {
  const int64_t lowest = zero == PortZero::MeansAnyPort ? 0 : 1;
  // Stricter than ParseWholeNumber, which would also take "0x50". Five characters are enough for
  // 65535, so "000080" is refused despite its small value.
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  int64_t value = 0;
  if (digits && ParseWholeNumber(text, lowest, 65535, &value)) {
    *port = static_cast<uint16_t>(value);
    return true;
  }
  // Only zero gets here as a valid number, and it has a message of its own.
  if (digits && lowest == 1 && ParseWholeNumber(text, 0, 0, &value)) {
    *error = "port 0 means any port, which nothing can connect to (want 1 to 65535)";
  } else {
    *error = "port '" + text + "' is not a number from " + std::to_string(lowest) + " to 65535";
  }
  return false;
}

bool ParseHostPort(const std::string& text, PortZero zero, std::string* host, uint16_t* port,
                   std::string* error) {
  if (text.empty()) {
    *error = "no address given (want HOST:PORT)";
    return false;
  }
  if (text.size() > MAX_HOST_PORT_TEXT) {
    *error = "address of " + std::to_string(text.size()) + " characters is too long (at most " +
             std::to_string(MAX_HOST_PORT_TEXT) + ")";
    return false;
  }
  std::string hostText;
  std::string portText;
  uint16_t value = 0;
  // The first step to fail ends the chain, so its message is the one the caller sees.
  if (!splitHostPort(text, &hostText, &portText, error) || !parseHost(hostText, text, error) ||
      !ParsePort(portText, zero, &value, error)) {
    return false;
  }
  *host = hostText;
  *port = value;
  return true;
}
