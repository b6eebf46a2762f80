#include "rapi/rapi_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// A connection that has not finished sending its request. Only the bytes of
// the request are read, never more: what follows belongs to the stream.
struct Pending {
  int socket = -1;
  std::vector<uint8_t> bytes;
  size_t needed = RAPI_REQUEST_HEADER_SIZE;
  Clock::time_point deadline;
};

bool fillAddress(const std::string& text, uint16_t port, sockaddr_storage* address,
                 socklen_t* length) {
  std::memset(address, 0, sizeof(*address));
  auto* v4 = reinterpret_cast<sockaddr_in*>(address);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    *length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    *length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

uint16_t boundPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

}  // namespace

struct RapiServer {
  RapiServerConfig config;
  RapiServerHandlers handlers;
  int listener = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  uint16_t port = 0;
  std::vector<Pending> pending;
  std::thread thread;
};

namespace {

void respond(int socket, int32_t result, const std::vector<uint8_t>& payload) {
  uint8_t header[RAPI_RESPONSE_HEADER_SIZE];
  SerializeRapiResponseHeader(result, static_cast<uint32_t>(payload.size()), header);
  if (SocketSendAll(socket, header, sizeof(header)) && !payload.empty()) {
    SocketSendAll(socket, payload.data(), payload.size());
  }
}

// Answers a complete request. Returns true when the connection was handed
// to the host as a session's stream.
bool dispatch(RapiServer* server, int socket, const RapiRequest& request) {
  SocketSetBlocking(socket, true);
  SocketSetTimeouts(socket, server->config.requestTimeoutMs, server->config.requestTimeoutMs);
  std::vector<uint8_t> payload;
  int32_t result = RAPI_S_OK;
  switch (request.type) {
    case RAPI_REQUEST_PING:
      break;
    case RAPI_REQUEST_INVOKE:
      result = (request.flags & RAPI_FLAG_STREAM) == 0 ? RAPI_E_NOTIMPL
                                                       : server->handlers.prepareInvoke(request);
      break;
    default:
      result = server->handlers.query(request.type, &payload);
      if (result != RAPI_S_OK) payload.clear();
      break;
  }
  respond(socket, result, payload);
  if (request.type != RAPI_REQUEST_INVOKE || result != RAPI_S_OK) return false;
  // A failed send of the response shows up at the export's first read.
  SocketSetTimeouts(socket, 0, 0);
  server->handlers.startSession(socket);
  return true;
}

// Reads what has arrived; false when the connection is finished with.
bool readRequest(RapiServer* server, Pending* connection) {
  const size_t want = connection->needed - connection->bytes.size();
  const size_t have = connection->bytes.size();
  connection->bytes.resize(have + want);
  const ssize_t got = recv(connection->socket, connection->bytes.data() + have, want, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    connection->bytes.resize(have);
    return true;
  }
  if (got <= 0) return false;
  connection->bytes.resize(have + static_cast<size_t>(got));

  RapiRequest request;
  const int32_t status = ParseRapiRequest(connection->bytes.data(), connection->bytes.size(),
                                          &request, &connection->needed);
  if (status == RAPI_WIRE_INCOMPLETE) return true;
  if (status != RAPI_WIRE_OK) {
    SocketSetBlocking(connection->socket, true);
    SocketSetTimeouts(connection->socket, server->config.requestTimeoutMs,
                      server->config.requestTimeoutMs);
    respond(connection->socket, RAPI_E_PROTOCOL, {});
    return false;
  }
  if (dispatch(server, connection->socket, request)) connection->socket = -1;
  return false;
}

void acceptOne(RapiServer* server) {
  const int socket = accept4(server->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (socket < 0) return;
  if (server->pending.size() >= server->config.maxPendingConnections) {
    close(socket);
    return;
  }
  SocketSetNoDelay(socket);
  Pending connection;
  connection.socket = socket;
  connection.deadline = Clock::now() + std::chrono::milliseconds(server->config.requestTimeoutMs);
  server->pending.push_back(std::move(connection));
}

int pollTimeoutMs(const RapiServer* server) {
  if (server->pending.empty()) return -1;
  Clock::time_point earliest = server->pending.front().deadline;
  for (const Pending& connection : server->pending) {
    if (connection.deadline < earliest) earliest = connection.deadline;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(earliest - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

void closeFinished(RapiServer* server, std::vector<bool>* finished) {
  std::vector<Pending> kept;
  for (size_t i = 0; i < server->pending.size(); ++i) {
    if ((*finished)[i]) {
      if (server->pending[i].socket >= 0) close(server->pending[i].socket);
    } else {
      kept.push_back(std::move(server->pending[i]));
    }
  }
  server->pending = std::move(kept);
}

void serve(RapiServer* server) {
  for (;;) {
    std::vector<pollfd> watched;
    watched.push_back({server->wakeRead, POLLIN, 0});
    watched.push_back({server->listener, POLLIN, 0});
    for (const Pending& connection : server->pending) watched.push_back({connection.socket, POLLIN, 0});
    const int ready = poll(watched.data(), watched.size(), pollTimeoutMs(server));
    if (ready < 0 && errno != EINTR) return;
    if ((watched[0].revents & POLLIN) != 0) return;

    const size_t count = server->pending.size();
    std::vector<bool> finished(count, false);
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < count; ++i) {
      if (watched[i + 2].revents != 0) {
        finished[i] = !readRequest(server, &server->pending[i]);
      } else if (server->pending[i].deadline <= now) {
        finished[i] = true;  // said nothing in time
      }
    }
    closeFinished(server, &finished);
    if ((watched[1].revents & POLLIN) != 0) acceptOne(server);
  }
}

void closeServer(RapiServer* server) {
  for (const Pending& connection : server->pending) close(connection.socket);
  if (server->listener >= 0) close(server->listener);
  if (server->wakeRead >= 0) close(server->wakeRead);
  if (server->wakeWrite >= 0) close(server->wakeWrite);
  delete server;
}

bool listenOn(RapiServer* server, std::string* error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!fillAddress(server->config.listenAddress, server->config.port, &address, &length)) {
    *error = "not a numeric IPv4 or IPv6 address: " + server->config.listenAddress;
    return false;
  }
  server->listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server->listener < 0) {
    *error = std::string("cannot create a socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(server->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(server->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(server->listener, 16) != 0) {
    *error = "cannot listen on " + server->config.listenAddress + " port " +
             std::to_string(server->config.port) + ": " + std::strerror(errno);
    return false;
  }
  SocketSetBlocking(server->listener, false);
  server->port = boundPort(server->listener);
  return true;
}

}  // namespace

RapiServer* RapiServerStart(const RapiServerConfig& config, RapiServerHandlers handlers,
                            std::string* error) {
  auto* server = new RapiServer();
  server->config = config;
  server->handlers = std::move(handlers);
  int wake[2] = {-1, -1};
  if (pipe2(wake, O_CLOEXEC) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    closeServer(server);
    return nullptr;
  }
  server->wakeRead = wake[0];
  server->wakeWrite = wake[1];
  if (!listenOn(server, error)) {
    closeServer(server);
    return nullptr;
  }
  server->thread = std::thread(serve, server);
  return server;
}

uint16_t RapiServerPort(const RapiServer* server) { return server->port; }

void RapiServerStop(RapiServer* server) {
  if (server == nullptr) return;
  const uint8_t byte = 1;
  while (write(server->wakeWrite, &byte, 1) < 0 && errno == EINTR) {
  }
  if (server->thread.joinable()) server->thread.join();
  closeServer(server);
}
