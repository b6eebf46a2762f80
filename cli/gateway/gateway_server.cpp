#include "cli/gateway/gateway_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>

#include "cli/gateway/http_routes.h"
#include "cli/gateway/web_client.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr std::chrono::seconds REQUEST_TIMEOUT{30};
const char* const GATEWAY_VERSION = "1.1.0";

bool authorized(const ServeOptions& options, const HttpRequest& request,
                const RequestTarget& target) {
  if (options.token.empty()) return true;
  const auto query = target.query.find("token");
  if (query != target.query.end() && TokensEqual(query->second, options.token)) return true;
  const auto header = request.find(http::field::authorization);
  if (header == request.end()) return false;
  const std::string value(header->value());
  const std::string bearer = "Bearer ";
  return value.compare(0, bearer.size(), bearer) == 0 &&
         TokensEqual(value.substr(bearer.size()), options.token);
}

// A page of another site must not drive the handheld through the visitor's
// browser: an upgrade that names an origin must name this gateway's own.
bool sameOrigin(const HttpRequest& request) {
  const auto origin = request.find(http::field::origin);
  if (origin == request.end()) return true;
  const auto host = request.find(http::field::host);
  if (host == request.end()) return false;
  return std::string(origin->value()) == "http://" + std::string(host->value());
}

// Without a token the gateway trusts loopback alone, and a browser is only
// on loopback when it asked for a loopback name: a page of another site
// whose name was rebound to 127.0.0.1 still sends its own name as Host.
bool namesLoopback(const HttpRequest& request) {
  const auto field = request.find(http::field::host);
  if (field == request.end()) return false;
  std::string host(field->value());
  if (!host.empty() && host[0] == '[') {
    host = host.substr(1, host.find(']') == std::string::npos ? 0 : host.find(']') - 1);
  } else if (host.find(':') != std::string::npos) {
    host = host.substr(0, host.find(':'));
  }
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return host == "localhost" || IsLoopbackAddress(host);
}

// The status a refused request gets, or ok when it may go on to be served.
http::status admission(GatewayHub& hub, const HttpRequest& request, const RequestTarget& target) {
  if (!authorized(hub.options, request, target)) return http::status::unauthorized;
  if (hub.options.token.empty() && !namesLoopback(request)) return http::status::forbidden;
  if (!beast::websocket::is_upgrade(request)) return http::status::ok;
  if (target.path != "/ws") return http::status::not_found;
  if (!sameOrigin(request)) return http::status::forbidden;
  if (hub.clients.size() + hub.upgrading >= MAX_WEB_CLIENTS) return http::status::service_unavailable;
  return http::status::ok;
}

const char* refusalText(http::status status) {
  switch (status) {
    case http::status::unauthorized:
      return "a valid token is required";
    case http::status::forbidden:
      return "refused: another origin, or a host name that is not this gateway's";
    case http::status::service_unavailable:
      return "too many viewers";
    default:
      return "not found";
  }
}

asio::awaitable<void> serveConnection(GatewayHub& hub, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(MAX_REQUEST_HEADER_BYTES);
    parser.body_limit(MAX_REQUEST_BODY_BYTES);
    stream.expires_after(REQUEST_TIMEOUT);
    beast::error_code ec;
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec != http::error::end_of_stream && ec != beast::error::timeout) {
        HttpRequest none;
        HttpResponse refusal = TextResponse(none, http::status::bad_request, "bad request");
        refusal.keep_alive(false);
        refusal.prepare_payload();
        co_await http::async_write(stream, refusal, asio::redirect_error(asio::use_awaitable, ec));
      }
      break;
    }
    HttpRequest request = parser.release();
    RequestTarget target;
    HttpResponse response;
    if (!ParseTarget(std::string(request.target()), &target)) {
      response = TextResponse(request, http::status::bad_request, "bad request target");
    } else if (const http::status refused = admission(hub, request, target);
               refused != http::status::ok) {
      response = TextResponse(request, refused, refusalText(refused));
    } else if (beast::websocket::is_upgrade(request)) {
      co_await RunWebClient(hub, std::move(stream), std::move(request));
      co_return;
    } else {
      response = co_await HandleHttpRequest(hub, request, target);
    }
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    stream.expires_after(REQUEST_TIMEOUT);
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> countedConnection(GatewayHub& hub, tcp::socket socket) {
  ++hub.connections;
  co_await serveConnection(hub, std::move(socket));
  --hub.connections;
}

asio::awaitable<void> acceptLoop(GatewayHub& hub, tcp::acceptor& acceptor) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) continue;  // e.g. out of descriptors for a moment
    if (hub.connections >= MAX_CONNECTIONS) {
      socket.close(ec);
      continue;
    }
    asio::co_spawn(hub.io, countedConnection(hub, std::move(socket)), asio::detached);
  }
}

}  // namespace

std::string StatusFields(const GatewayHub& hub, const GatewayStatus& status) {
  std::string text = std::string("\"link\":\"") + LinkStateName(status.link) + "\",\"mode\":\"" +
                     ColorModeName(status.mode) + "\",\"clients\":" +
                     std::to_string(hub.clients.size()) + ",\"controller\":";
  text += hub.controllerId == 0 ? "null" : std::to_string(hub.controllerId);
  text += std::string(",\"recording\":") + (status.recording ? "true" : "false");
  text += std::string(",\"playing\":") + (status.playing ? "true" : "false");
  text += ",\"generation\":" + std::to_string(status.generation);
  text += std::string(",\"version\":\"") + GATEWAY_VERSION + "\"";
  return text;
}

void NotifyChange(GatewayHub& hub, const ScreenRect& changed, bool statusChanged) {
  MarkViewersChanged(hub, changed, statusChanged);
  for (asio::steady_timer* waiter : hub.screenWaiters) waiter->cancel();
}

GatewayServer::GatewayServer(const ServeOptions& options) : options_(options) {
  session_ = std::make_unique<GatewaySession>(
      options_, [this](const ScreenRect& changed, bool statusChanged) {
        asio::post(io_, [this, changed, statusChanged] {
          NotifyChange(*hub_, changed, statusChanged);
        });
      });
  hub_.reset(new GatewayHub{io_, options_, *session_});
}

GatewayServer::~GatewayServer() { session_->stop(); }

bool GatewayServer::listen(std::string* error) {
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(options_.address, ec);
  if (ec) {
    *error = "bad address " + options_.address;
    return false;
  }
  const tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
             ec.message();
    return false;
  }
  return true;
}

uint16_t GatewayServer::boundPort() const { return acceptor_.local_endpoint().port(); }

int GatewayServer::run() {
  session_->start();
  asio::signal_set signals(io_, SIGINT, SIGTERM);
  signals.async_wait([this](const beast::error_code&, int) { io_.stop(); });
  asio::co_spawn(io_, acceptLoop(*hub_, acceptor_), asio::detached);
  io_.run();
  session_->stop();
  return 0;
}

void GatewayServer::stop() {
  asio::post(io_, [this] { io_.stop(); });
}
