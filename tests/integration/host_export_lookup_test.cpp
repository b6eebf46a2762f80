// A hostile loopback client naming exports the agent library does not have:
// functions of its dependencies (libc's abort, exit, close, malloc), the
// library entry, the ELF loader's own names, and names no library can have.
// Each must get the not-found result, and the host must go on serving.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rapi/rapi_results.h"
#include "rapi/host_query.h"
#include "rapi/rapi_client.h"
#include "rapi/rapi_wire.h"
#include "tests/integration/host_fixture.h"
#include "tests/integration/host_process.h"
#include "viewer/core/device_link.h"

namespace {

int connectTo(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  timeval limit{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool readAll(int s, uint8_t* bytes, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = recv(s, bytes + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// One stream-mode invoke of the agent library with the given export name
// and input, written straight onto the wire. The host's result, or a
// description of what went wrong on the connection.
std::string invokeRaw(uint16_t port, const std::u16string& name, size_t inputBytes) {
  RapiRequest request;
  request.type = RAPI_REQUEST_INVOKE;
  request.flags = RAPI_FLAG_STREAM;
  request.libraryPath = u"\\Windows\\tidewell_a.dll";
  request.exportName = name;
  request.input.assign(inputBytes, 0x41);
  std::vector<uint8_t> bytes;
  if (SerializeRapiRequest(request, &bytes) != RAPI_WIRE_OK) return "not serialisable";
  const int s = connectTo(port);
  if (s < 0) return "connect failed";
  std::string outcome = "no response";
  uint8_t header[RAPI_RESPONSE_HEADER_SIZE];
  int32_t result = 0;
  uint32_t payload = 0;
  if (send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) &&
      readAll(s, header, sizeof header) &&
      ParseRapiResponseHeader(header, &result, &payload) == RAPI_WIRE_OK) {
    outcome = std::to_string(result);
  }
  close(s);
  return outcome;
}

std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct HostExportLookup : HostTest {};

TEST_F(HostExportLookup, OnlyTheLibrarysOwnExportsCanBeInvoked) {
  startHost();
  const std::string notFound = std::to_string(RAPI_ERROR_CALL_NOT_IMPLEMENTED);

  // The input's size is the first argument an export gets: close(3) to
  // close(7) would reach the host's listening socket and its logs.
  const struct {
    std::string name;
    size_t inputBytes;
  } CASES[] = {
      {"abort", 0},    {"exit", 0},       {"_exit", 1},  {"close", 3},   {"close", 4},
      {"close", 5},    {"close", 6},      {"close", 7},  {"malloc", 16}, {"DllMain", 0},
      {"DllMain", 1},  {"_init", 0},      {"_fini", 0},  {"",     0},    {"Tidewell\x01", 0},
      {"tidewell", 0}, {"GXBeginDraw", 0}, {std::string(RAPI_MAX_NAME_UNITS, 'A'), 0},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(invokeRaw(host.port, ascii(c.name), c.inputBytes), notFound)
        << "export \"" << c.name << "\" with " << c.inputBytes << " input bytes";
  }
  // A name over the wire's bound never reaches the lookup.
  EXPECT_NE(invokeRaw(host.port, ascii(std::string(RAPI_MAX_NAME_UNITS + 1, 'A')), 0), "0");

  // The host is still there, listening, and runs the real export.
  std::string status;
  ASSERT_EQ(RapiFetchHostStatus(&status), 0) << ReadFileText(host.debugLog);
  DeviceLink link;
  ASSERT_EQ(link.open(), RAPI_S_OK) << ReadFileText(host.debugLog);
  link.close();
}

}  // namespace
