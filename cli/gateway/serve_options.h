#pragma once
// The options of `kestrane-cli serve`, the limits it enforces, and the access
// token: taken from --token, or made from /dev/urandom when the gateway
// listens beyond loopback without one.
//
// Called once by the serve command on the main thread; plain values.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/device_session.h"
#include "cli/gateway/handheld_list.h"

// Limits the gateway enforces on its clients (stated in `serve --help`).
constexpr uint32_t MAX_WEB_CLIENTS = 16;            // WebSocket viewers at once, per handheld
constexpr uint32_t MAX_CONNECTIONS = 64;            // HTTP connections at once, viewers included
constexpr uint32_t MAX_CONNECTIONS_PER_ADDRESS = 32;  // of those, from one client address
// Each handheld past the first adds room for its viewers.
constexpr uint32_t CONNECTIONS_PER_EXTRA_HANDHELD = 16;

inline uint32_t ConnectionCapacity(uint32_t handhelds) {
  return MAX_CONNECTIONS + CONNECTIONS_PER_EXTRA_HANDHELD * (handhelds > 1 ? handhelds - 1 : 0);
}
// Half of them from one address, as with one handheld.
inline uint32_t ConnectionsPerAddress(uint32_t handhelds) {
  return ConnectionCapacity(handhelds) * MAX_CONNECTIONS_PER_ADDRESS / MAX_CONNECTIONS;
}
constexpr uint32_t MAX_CLIENT_MESSAGE_BYTES = 512;  // one message from a browser
constexpr uint32_t MAX_CLIENT_MESSAGES_PER_SECOND = 200;
constexpr uint32_t MAX_REQUEST_HEADER_BYTES = 8192;
constexpr uint32_t MAX_REQUEST_BODY_BYTES = 64;

// A screen update's header on the WebSocket: x, y, w, h (u16) and the generation (u32).
constexpr uint32_t UPDATE_HEADER_BYTES = 12;

constexpr uint16_t DEFAULT_SERVE_PORT = 9720;
constexpr uint32_t DEFAULT_POLL_INTERVAL_MS = 200;
// Faster than this would only queue requests: one is in flight at a time anyway.
constexpr uint32_t MIN_POLL_INTERVAL_MS = 10;

constexpr uint32_t DEFAULT_SERVE_TIMEOUT_MS = 3000;

inline SessionSettings ServeSessionDefaults() {
  SessionSettings settings;
  settings.timeoutMs = DEFAULT_SERVE_TIMEOUT_MS;
  return settings;
}

struct ServeOptions {
  std::string address = "127.0.0.1";  // numeric IPv4 or IPv6 address
  uint16_t port = DEFAULT_SERVE_PORT;
  std::string token;                   // empty: none required (loopback only)
  bool tokenGenerated = false;
  uint32_t intervalMs = DEFAULT_POLL_INTERVAL_MS;
  std::string recordingsFolder = "RECORDED_DATA";
  // --handheld and --timeout; the timeout bounds each connection attempt and
  // every read and write of the session. The gateway keeps trying, and a short
  // wait lets it stop promptly and notice a handheld that hangs mid-reply.
  SessionSettings session = ServeSessionDefaults();
  // --handheld NAME=HOST:PORT (or --handhelds FILE): the handhelds of a lab,
  // each with a session, page and recordings folder (RECORDINGS/NAME) of its
  // own. Empty: the one handheld of `session`, unnamed, served at /.
  std::vector<ServedHandheld> handhelds;
  // The name of the handheld these options are for, in a lab; empty otherwise.
  std::string handheldName;
};

// "ADDR:PORT", "[V6]:PORT", "ADDR" or ":PORT". False and a message when bad.
bool ParseListenAddress(const std::string& text, std::string* address, uint16_t* port,
                        std::string* error);

bool IsLoopbackAddress(const std::string& address);

// Printable ASCII without spaces, 8 to 256 characters.
bool IsAcceptableToken(const std::string& token);

// 128 bits from /dev/urandom as 32 lowercase hex digits; empty when it cannot be read.
std::string GenerateToken();

// Constant-time comparison, so that the time taken does not tell how much matched.
bool TokensEqual(const std::string& presented, const std::string& expected);

extern const char* const SERVE_USAGE;
