#include "rapi/socket_stream.h"

#include <mutex>
#include <utility>

struct SocketStreamControl {
  std::mutex mutex;
  SocketHandle socket = INVALID_SOCKET_HANDLE;  // INVALID once released
};

namespace {

class SocketStream final : public IRAPIStream {
 public:
  SocketStream(SocketHandle socket, std::shared_ptr<SocketStreamControl> control)
      : socket_(socket), control_(std::move(control)) {}

  int32_t Read(void* buffer, uint32_t count, uint32_t* countRead) override {
    size_t received = 0;
    const bool complete = SocketReceiveAll(socket_, buffer, count, &received);
    if (countRead != nullptr) *countRead = static_cast<uint32_t>(received);
    return complete ? STREAM_OK : STREAM_E_FAIL;
  }

  int32_t Write(const void* buffer, uint32_t count, uint32_t* countWritten) override {
    const bool complete = SocketSendAll(socket_, buffer, count);
    if (countWritten != nullptr) *countWritten = complete ? count : 0;
    return complete ? STREAM_OK : STREAM_E_FAIL;
  }

  uint32_t Release() override {
    {
      std::lock_guard<std::mutex> lock(control_->mutex);
      SocketShutdown(socket_);
      SocketClose(socket_);
      control_->socket = INVALID_SOCKET_HANDLE;
    }
    delete this;
    return 0;
  }

 private:
  ~SocketStream() override = default;

  SocketHandle socket_;
  std::shared_ptr<SocketStreamControl> control_;
};

}  // namespace

IRAPIStream* CreateSocketStream(SocketHandle socket,
                                std::shared_ptr<SocketStreamControl>* control) {
  auto shared = std::make_shared<SocketStreamControl>();
  shared->socket = socket;
  if (control != nullptr) *control = shared;
  return new SocketStream(socket, std::move(shared));
}

void AbortSocketStream(const std::shared_ptr<SocketStreamControl>& control) {
  if (!control) return;
  std::lock_guard<std::mutex> lock(control->mutex);
  if (control->socket != INVALID_SOCKET_HANDLE) SocketShutdown(control->socket);
}

bool SocketStreamReleased(const std::shared_ptr<SocketStreamControl>& control) {
  if (!control) return true;
  std::lock_guard<std::mutex> lock(control->mutex);
  return control->socket == INVALID_SOCKET_HANDLE;
}
