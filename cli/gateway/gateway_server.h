#pragma once
// `kestrane-cli serve`'s server: listens, checks every request's token and
// every upgrade's origin, and hands requests to the routes (http_routes.h)
// and upgrades to a viewer (web_client.h).
//
// Threads: run() makes the calling thread the I/O thread, which owns the lab
// of handhelds (gateway_lab.h); each session thread reports changes by posting to it.
// stop() may be called from any thread.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

#include "cli/gateway/serve_options.h"

struct GatewayLab;

class GatewayServer {
 public:
  explicit GatewayServer(const ServeOptions& options);
  ~GatewayServer();

  // Binds the listening socket. False and a message when it cannot.
  bool listen(std::string* error);
  uint16_t boundPort() const;
  // Starts the session and serves until stop(); returns then, the session ended.
  int run();
  void stop();

 private:
  void stopSessions();

  // In this order so that the I/O context, and with it every connection's
  // coroutine, goes before the lab (the hubs and sessions they use).
  ServeOptions options_;
  std::unique_ptr<GatewayLab> lab_;
  boost::asio::io_context io_{1};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
};
