/*
 * Checks and interprets the listen address and the access token of the serve command, and holds
 * its help text. The command parses the address first, then asks IsLoopbackAddress whether it may
 * run without a token, and calls GenerateToken if not. While serving, request admission uses
 * TokensEqual on what a client presents, and IsLoopbackAddress on the host it names when no token
 * is in force.
 */
#include "cli/gateway/serve_options.h"

#include <arpa/inet.h>

#include <cstdio>

#include "common/host_port.h"

// The defaults and limits quoted here are plain text, not built from the constants in the header,
// so a change to one needs the same change in the other.
const char* const SERVE_USAGE =
    "usage: kestrane-cli serve [--listen ADDR:PORT] [--token TOKEN] [--interval MS]\n"
    "                          [--recordings DIR] [--timeout MS] [--handheld HOST:PORT]\n"
    "       kestrane-cli serve [options] --handheld NAME=HOST:PORT [--handheld ...]\n"
    "       kestrane-cli serve [options] --handhelds FILE\n"
    "Holds the one session with the handheld and shares it: a browser viewer at\n"
    "http://ADDR:PORT/, and the CLI's device commands with --via http://ADDR:PORT.\n"
    "With named handhelds (a lab), one session with each: an overview of them all\n"
    "at http://ADDR:PORT/, each handheld's viewer at /h/NAME/, and the CLI's device\n"
    "commands with --via http://ADDR:PORT --handheld NAME.\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:9720)\n"
    "  --token TOKEN       require this token from every client (?token= or\n"
    "                      Authorization: Bearer); beyond loopback one is required,\n"
    "                      and generated and printed when not given\n"
    "  --interval MS       how often to ask the handheld for a frame while its\n"
    "                      screen is still (default 200, at least 10); after input\n"
    "                      and while the screen changes, every 40 ms (never more\n"
    "                      often); one request is in flight at a time\n"
    "  --recordings DIR    where recordings are saved and played from\n"
    "                      (default ./RECORDED_DATA)\n"
    "  --timeout MS        how long each connection attempt, and each answer of the\n"
    "                      handheld, may take (default 3000; the gateway keeps trying)\n"
    "  --handheld HOST:PORT the handheld (default KESTRANE_HANDHELD, or 127.0.0.1:9710)\n"
    "  --handheld NAME=HOST:PORT  one handheld of a lab, given once for each; a NAME\n"
    "                      is 1 to 32 of a-z, 0-9, '-' and '_', beginning with a letter;\n"
    "                      its recordings are kept in DIR/NAME\n"
    "  --handhelds FILE    a lab's handhelds, a line 'NAME HOST:PORT' (or\n"
    "                      NAME=HOST:PORT) for each; '#' begins a comment line\n"
    "Limits: 16 browser viewers per handheld, at most 32 handhelds; 64 connections\n"
    "(32 from one address), and 16 more (8 more from one address) for each handheld\n"
    "past the first; browser messages of at most 512 bytes and 200 in any second\n"
    "(a client over them is closed), request heads of at most 8 KiB within 5 s.\n"
    "Only the gateway's own pages and the CLI change anything: requests from other\n"
    "sites are refused. One token, when in force, covers every handheld.\n";

namespace {

// inet_pton accepts no names, ports or brackets, so this never causes a lookup. The probe has room
// for the 16 bytes of an IPv6 address, and its content is not used.
bool isNumericAddress(const std::string& text) {
  unsigned char probe[16];
  return inet_pton(AF_INET, text.c_str(), probe) == 1 || inet_pton(AF_INET6, text.c_str(), probe) == 1;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string* address, uint16_t* port,
                        std::string* error) {
  // An address alone ("::1", "[::1]", "0.0.0.0") keeps the default port, and
  // ":PORT" (or nothing) is loopback.
  const bool bracketed = text.size() >= 2 && text.front() == '[' && text.back() == ']';
  const std::string alone = bracketed ? text.substr(1, text.size() - 2) : text;
  // Bare addresses are tried before any split at a colon, since "::1" would otherwise look like a
  // host with a port. *port is left alone here, so the caller must have put the default in it.
  if (alone.empty() || isNumericAddress(alone)) {
    *address = alone.empty() ? "127.0.0.1" : alone;
    return true;
  }
  if (text.find(':') == std::string::npos) {
    *error = "--listen wants a numeric address, not '" + alone + "'";
    return false;
  }
  std::string host;
  std::string why;
  const std::string full = text[0] == ':' ? "127.0.0.1" + text : text;
  if (!ParseHostPort(full, PortZero::MeansAnyPort, &host, port, &why)) {
    *error = "bad --listen address: " + why;
    return false;
  }
  // The parser splits off a host without this check on its form; *address is written only after
  // the host passes.
  if (!isNumericAddress(host)) {
    *error = "--listen wants a numeric address, not '" + host + "'";
    return false;
  }
  *address = host;
  return true;
}

// Takes an address without brackets or port. A name such as "localhost" gives false, so a caller
// that accepts it must compare it separately.
bool IsLoopbackAddress(const std::string& address) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return bytes[0] == 127;
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
    for (int i = 0; i < 15; ++i) {
      if (bytes[i] != 0) return false;
    }
    return bytes[15] == 1;
  }
  return false;
}

bool IsAcceptableToken(const std::string& token) {
  if (token.size() < 8 || token.size() > 256) return false;
  for (char c : token) {
    // Bytes above 127 are refused whether char is signed or not: as negative values they fall
    // below the space, as positive ones they lie above '~'.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

std::string GenerateToken() {
  FILE* source = std::fopen("/dev/urandom", "rb");
  if (source == nullptr) return "";
  unsigned char bytes[16];
  const size_t got = std::fread(bytes, 1, sizeof bytes, source);
  std::fclose(source);
  // A short read counts as failure, so a token never has fewer random bytes than promised. The
  // serve command takes the empty result as a reason not to start.
  if (got != sizeof bytes) return "";
  static const char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa7 becomes "a7".
    token += HEX[b >> 4];
    token += HEX[b & 15];
  }
  return token;
}

bool TokensEqual(const std::string& presented, const std::string& expected) {
  // The length difference is recorded up front because the loop covers only the expected length:
  // "abcdefghX" against "abcdefgh" matches at every position compared, and this 1 alone makes the
  // result false.
  unsigned difference = presented.size() == expected.size() ? 0u : 1u;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    difference |= p ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}
