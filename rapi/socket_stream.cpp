#include "rapi/socket_stream.h"

#include "protocol/stream_object.h"

#include <mutex>
#include <utility>

#if defined(_WIN32)
// Winsock's own headers; they bring windows.h with them, which is why the
// socket code of the stand-in is kept in this one file.
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
using NativeSocket = SOCKET;
NativeSocket native(SocketHandle socket) { return static_cast<NativeSocket>(socket); }
bool interrupted() { return false; }
bool connectInProgress() { return WSAGetLastError() == WSAEWOULDBLOCK; }
constexpr int SEND_FLAGS = 0;
#else
using NativeSocket = int;
NativeSocket native(SocketHandle socket) { return static_cast<NativeSocket>(socket); }
bool interrupted() { return errno == EINTR; }
bool connectInProgress() { return errno == EINPROGRESS; }
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#endif

// Winsock takes int counts; keep each call well inside that.
constexpr size_t MAX_CHUNK = 1u << 20;

// Waits until a non-blocking connect has finished; true when it succeeded.
bool waitForConnect(SocketHandle socket, uint32_t timeoutMs) {
#if defined(_WIN32)
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(native(socket), &writable);
  FD_SET(native(socket), &failed);
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
  if (select(0, nullptr, &writable, &failed, &limit) <= 0) return false;
  return FD_ISSET(native(socket), &writable) != 0;
#else
  pollfd entry{native(socket), POLLOUT, 0};
  int ready = 0;
  do {
    ready = poll(&entry, 1, static_cast<int>(timeoutMs));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(native(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == 0;
#endif
}

SocketHandle connectOne(const addrinfo* address, uint32_t timeoutMs) {
  const NativeSocket raw = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
#if defined(_WIN32)
  if (raw == INVALID_SOCKET) return INVALID_SOCKET_HANDLE;
#else
  if (raw < 0) return INVALID_SOCKET_HANDLE;
#endif
  const SocketHandle socket = static_cast<SocketHandle>(raw);
  SocketSetBlocking(socket, false);
  const int started = ::connect(raw, address->ai_addr, static_cast<int>(address->ai_addrlen));
  const bool connected = started == 0 || (connectInProgress() && waitForConnect(socket, timeoutMs));
  if (!connected) {
    SocketClose(socket);
    return INVALID_SOCKET_HANDLE;
  }
  SocketSetBlocking(socket, true);
  SocketSetNoDelay(socket);
  return socket;
}

}  // namespace

bool SocketLibraryStart() {
#if defined(_WIN32)
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
  return true;
#endif
}

void SocketLibraryStop() {
#if defined(_WIN32)
  WSACleanup();
#endif
}

SocketHandle SocketConnect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return INVALID_SOCKET_HANDLE;
  SocketHandle socket = INVALID_SOCKET_HANDLE;
  for (const addrinfo* address = found; address != nullptr && socket == INVALID_SOCKET_HANDLE;
       address = address->ai_next) {
    socket = connectOne(address, timeoutMs);
  }
  freeaddrinfo(found);
  return socket;
}

bool SocketSendAll(SocketHandle socket, const void* buffer, size_t count) {
  const char* cursor = static_cast<const char*>(buffer);
  while (count > 0) {
    const size_t chunk = count < MAX_CHUNK ? count : MAX_CHUNK;
    const auto sent = ::send(native(socket), cursor, static_cast<int>(chunk), SEND_FLAGS);
    if (sent < 0 && interrupted()) continue;
    if (sent <= 0) return false;
    cursor += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}

bool SocketReceiveAll(SocketHandle socket, void* buffer, size_t count, size_t* received) {
  char* cursor = static_cast<char*>(buffer);
  size_t done = 0;
  bool complete = true;
  while (done < count) {
    const size_t left = count - done;
    const size_t chunk = left < MAX_CHUNK ? left : MAX_CHUNK;
    const auto got = ::recv(native(socket), cursor + done, static_cast<int>(chunk), 0);
    if (got < 0 && interrupted()) continue;
    if (got <= 0) {
      complete = false;
      break;
    }
    done += static_cast<size_t>(got);
  }
  if (received != nullptr) *received = done;
  return complete;
}

void SocketSetTimeouts(SocketHandle socket, uint32_t receiveMs, uint32_t sendMs) {
#if defined(_WIN32)
  const DWORD receive = receiveMs;
  const DWORD send = sendMs;
  setsockopt(native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive),
             sizeof(receive));
  setsockopt(native(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send),
             sizeof(send));
#else
  const timeval receive{static_cast<time_t>(receiveMs / 1000),
                        static_cast<suseconds_t>((receiveMs % 1000) * 1000)};
  const timeval send{static_cast<time_t>(sendMs / 1000),
                     static_cast<suseconds_t>((sendMs % 1000) * 1000)};
  setsockopt(native(socket), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
  setsockopt(native(socket), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
#endif
}

void SocketSetBlocking(SocketHandle socket, bool blocking) {
#if defined(_WIN32)
  u_long nonBlocking = blocking ? 0 : 1;
  ioctlsocket(native(socket), FIONBIO, &nonBlocking);
#else
  const int flags = fcntl(native(socket), F_GETFL, 0);
  if (flags < 0) return;
  fcntl(native(socket), F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
#endif
}

void SocketSetNoDelay(SocketHandle socket) {
  const int on = 1;
  setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof(on));
}

void SocketShutdown(SocketHandle socket) {
#if defined(_WIN32)
  shutdown(native(socket), SD_BOTH);
#else
  shutdown(native(socket), SHUT_RDWR);
#endif
}

void SocketClose(SocketHandle socket) {
  if (socket == INVALID_SOCKET_HANDLE) return;
#if defined(_WIN32)
  closesocket(native(socket));
#else
  close(native(socket));
#endif
}

struct SocketStreamControl {
  std::mutex mutex;
  SocketHandle socket = INVALID_SOCKET_HANDLE;  // INVALID once closed
  uint32_t callsInProgress = 0;  // Read and Write calls using the descriptor now
  bool disconnected = false;     // shut down; closed as soon as no call uses it
};

namespace {

// Called with the control's lock held. The descriptor is closed only when
// no call is inside it, so that a blocked call never goes on with a number
// the system may already have handed to a new connection.
void closeWhenIdle(SocketStreamControl& control) {
  if (!control.disconnected || control.callsInProgress > 0) return;
  SocketClose(control.socket);
  control.socket = INVALID_SOCKET_HANDLE;
}

void disconnect(SocketStreamControl& control) {
  std::lock_guard<std::mutex> lock(control.mutex);
  if (!control.disconnected && control.socket != INVALID_SOCKET_HANDLE) {
    SocketShutdown(control.socket);
  }
  control.disconnected = true;
  closeWhenIdle(control);
}

class SocketStream final : public StreamObject {
 public:
  explicit SocketStream(std::shared_ptr<SocketStreamControl> control)
      : control_(std::move(control)) {}

  int32_t PLATFORM_CALL Read(void* buffer, uint32_t count, uint32_t* countRead) override {
    size_t received = 0;
    const SocketHandle socket = beginCall();
    const bool complete =
        socket != INVALID_SOCKET_HANDLE && SocketReceiveAll(socket, buffer, count, &received);
    endCall(socket);
    if (countRead != nullptr) *countRead = static_cast<uint32_t>(received);
    return complete ? STREAM_OK : STREAM_E_FAIL;
  }

  int32_t PLATFORM_CALL Write(const void* buffer, uint32_t count, uint32_t* countWritten) override {
    const SocketHandle socket = beginCall();
    const bool complete = socket != INVALID_SOCKET_HANDLE && SocketSendAll(socket, buffer, count);
    endCall(socket);
    if (countWritten != nullptr) *countWritten = complete ? count : 0;
    return complete ? STREAM_OK : STREAM_E_FAIL;
  }

 private:
  ~SocketStream() = default;

  // The socket for one call, or INVALID once the stream is disconnected.
  SocketHandle beginCall() {
    std::lock_guard<std::mutex> lock(control_->mutex);
    if (control_->disconnected) return INVALID_SOCKET_HANDLE;
    ++control_->callsInProgress;
    return control_->socket;
  }

  void endCall(SocketHandle socket) {
    if (socket == INVALID_SOCKET_HANDLE) return;
    std::lock_guard<std::mutex> lock(control_->mutex);
    --control_->callsInProgress;
    closeWhenIdle(*control_);
  }

  void LastReleased() override {
    disconnect(*control_);
    delete this;
  }

  std::shared_ptr<SocketStreamControl> control_;
};

}  // namespace

IRAPIStream* CreateSocketStream(SocketHandle socket,
                                std::shared_ptr<SocketStreamControl>* control) {
  auto shared = std::make_shared<SocketStreamControl>();
  shared->socket = socket;
  if (control != nullptr) *control = shared;
  return new SocketStream(std::move(shared));
}

void DisconnectSocketStream(const std::shared_ptr<SocketStreamControl>& control) {
  if (control) disconnect(*control);
}

void AbortSocketStream(const std::shared_ptr<SocketStreamControl>& control) {
  if (!control) return;
  std::lock_guard<std::mutex> lock(control->mutex);
  if (control->socket != INVALID_SOCKET_HANDLE) SocketShutdown(control->socket);
}
