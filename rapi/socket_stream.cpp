#include "rapi/socket_stream.h"

#include "protocol/stream_object.h"

#include <mutex>
#include <utility>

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
        socket != INVALID_SOCKET_HANDLE &&
        SocketReceiveAll(socket, buffer, count, &received, readTimeoutMs());
    endCall(socket);
    if (countRead != nullptr) *countRead = static_cast<uint32_t>(received);
    return complete ? STREAM_OK : STREAM_E_FAIL;
  }

  int32_t PLATFORM_CALL Write(const void* buffer, uint32_t count, uint32_t* countWritten) override {
    const SocketHandle socket = beginCall();
    const bool complete =
        socket != INVALID_SOCKET_HANDLE && SocketSendAll(socket, buffer, count, readTimeoutMs());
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
