#pragma once
// A handheld of our own whose agent answers frame requests wrongly: it
// accepts the remote API's start-up and the invoke as the host does, then
// stays silent, stalls after a reply's length, sends replies no agent sends,
// never settles, or trickles its reply in a byte a second.
//
// Threads: a session thread per stream; the destructor cuts them off and joins.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rapi/rapi_server.h"

enum class Misbehaviour { Silent, StallAfterLength, ShortReply, EmptyReply, NeverStill, Trickle };

class FakeHandheld {
 public:
  explicit FakeHandheld(Misbehaviour misbehaviour);
  ~FakeHandheld();
  FakeHandheld(const FakeHandheld&) = delete;
  FakeHandheld& operator=(const FakeHandheld&) = delete;

  // "127.0.0.1:PORT", for KESTRANE_HANDHELD.
  std::string address() const;
  // Sessions started so far.
  size_t sessions();

 private:
  void serve(SocketHandle socket);

  Misbehaviour misbehaviour_;
  RapiServer* server_ = nullptr;
  std::mutex mutex_;
  std::vector<SocketHandle> sockets_;
  std::vector<std::thread> sessions_;
};
