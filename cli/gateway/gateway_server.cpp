/*
 * Accepts connections and runs one coroutine for each that gets a slot, all on the thread that
 * calls run(). A connection loops through waiting, reading a head, routing and answering, and its
 * slot's state follows these steps; a WebSocket upgrade leaves the loop and becomes a viewer. The
 * session threads start in run() and are joined before the I/O context goes, because they post to
 * it. Call listen() before run(), which accepts on the socket it opened.
 */
#include "cli/gateway/gateway_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>
#include <sstream>

#include "cli/gateway/gateway_lab.h"
#include "cli/gateway/gateway_video.h"
#include "cli/gateway/http_routes.h"
#include "cli/gateway/request_admission.h"
#include "cli/gateway/web_client.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;
// A request's head (and its small body) must come whole within this of its
// first byte (of the connection, for its first request): a slow sender
// holds its slot no longer.
constexpr std::chrono::seconds HEAD_TIMEOUT{5};
// A kept-alive connection waits this long for its next request.
constexpr std::chrono::seconds IDLE_TIMEOUT{10};
// Set afresh for each answer, so the time spent working out a response does not count against it.
constexpr std::chrono::seconds WRITE_TIMEOUT{10};
const char* const GATEWAY_VERSION = "1.1.0";

// The status a refused request gets (and why), or ok when it may be served.
Refusal admission(const GatewayLab& lab, const HttpRequest& request, const RequestTarget& target,
                  const LabRoute& route) {
  // A plain request leaves with AdmitRequest's verdict. An upgrade must also name a handheld's
  // "/ws" and find room among its viewers.
  const Refusal refused = AdmitRequest(lab.options, request, target);
  if (refused.status != http::status::ok || !beast::websocket::is_upgrade(request)) return refused;
  if (route.hub == nullptr || route.target.path != "/ws") {
    return {http::status::not_found, "not found"};
  }
  // Viewers still in their handshake count too: they are not in `clients` yet, and several
  // arriving together could otherwise pass the limit.
  if (route.hub->clients.size() + route.hub->upgrading >= MAX_WEB_CLIENTS) {
    return {http::status::service_unavailable, "too many viewers"};
  }
  return {};
}

// One accepted connection: its stream and its slot.
struct Connection {
  // Shared by the coroutine's frames, which keeps the stream and slot alive until the slot is
  // released.
  beast::tcp_stream stream;
  SlotHolder slot;
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
};

// The 503 of a connection that has no slot, written at once (it fits any
// socket's buffer); what the client sent is read off first, so that the
// close is a plain one that does not reset the connection under the answer.
void refuse(tcp::socket& socket) {
  // Built once, on the first refusal, and sent as the same bytes after that.
  static const std::string busy = [] {
    HttpResponse response{http::status::service_unavailable, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set(http::field::retry_after, "1");
    response.body() = "the gateway is busy: every connection is in use; try again\n";
    response.keep_alive(false);
    response.prepare_payload();
    std::ostringstream text;
    text << response;
    return text.str();
  }();
  // Non-blocking, because this runs on the I/O thread and one slow client would hold up all the
  // others. The reads stop at the first error, which includes having nothing to read, and after 16
  // x 4096 = 65536 bytes at the latest.
  beast::error_code ec;
  socket.non_blocking(true, ec);
  if (!ec) asio::write(socket, asio::buffer(busy), ec);
  if (!ec) socket.shutdown(tcp::socket::shutdown_send, ec);
  char scratch[4096];
  for (int32_t reads = 0; !ec && reads < 16; ++reads) socket.read_some(asio::buffer(scratch), ec);
  socket.close(ec);
}

asio::awaitable<HttpResponse> respond(GatewayLab& lab, const HttpRequest& request,
                                      const RequestTarget& target, const LabRoute& route) {
  if (route.hub == nullptr) co_return HandleLabRequest(lab, request, target, route);
  co_return co_await HandleHttpRequest(*route.hub, request, route.target);
}

asio::awaitable<void> serveConnection(GatewayLab& lab, std::shared_ptr<Connection> connection) {
  beast::tcp_stream& stream = connection->stream;
  SlotHolder& slot = connection->slot;
  beast::flat_buffer buffer;
  for (bool first = true;; first = false) {
    beast::error_code ec;
    // Bytes left in the buffer belong to a request sent right behind the last one, so the idle
    // wait is skipped and its head is parsed at once.
    if (!first && buffer.size() == 0) {
      // Idle until the next request begins.
      lab.slots.setState(&slot, SlotState::Idle, Clock::now());
      stream.expires_after(IDLE_TIMEOUT);
      const size_t got = co_await stream.async_read_some(
          buffer.prepare(MAX_REQUEST_HEADER_BYTES), asio::redirect_error(asio::use_awaitable, ec));
      buffer.commit(got);
      // Looked at before `ec`, because an eviction cancels the read and so shows up as an error as
      // well.
      if (slot.evicted) {
        // Quietly, as any server may close an idle connection; unless a request had begun.
        if (got > 0) refuse(stream.socket());
        co_return;
      }
      if (ec) break;
    }
    // The head's time runs from its first byte (from the accept, for the first request).
    if (!first) lab.slots.setState(&slot, SlotState::Head, Clock::now());
    http::request_parser<http::string_body> parser;
    parser.header_limit(MAX_REQUEST_HEADER_BYTES);
    parser.body_limit(MAX_REQUEST_BODY_BYTES);
    // A fixed point in time, not a new wait for each read: a client sending one byte a second is
    // still cut off 5 seconds after `since`.
    stream.expires_at(slot.since + HEAD_TIMEOUT);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (slot.evicted) {
      refuse(stream.socket());
      co_return;
    }
    if (ec) {
      // A client that closed between requests or ran out of time gets no answer; any other failure
      // to read or parse gets a 400 before the connection ends.
      if (ec != http::error::end_of_stream && ec != beast::error::timeout) {
        HttpRequest none;
        HttpResponse refusal = TextResponse(none, http::status::bad_request, "bad request");
        refusal.keep_alive(false);
        refusal.prepare_payload();
        stream.expires_after(WRITE_TIMEOUT);
        co_await http::async_write(stream, refusal, asio::redirect_error(asio::use_awaitable, ec));
      }
      break;
    }
    lab.slots.setState(&slot, SlotState::Busy, Clock::now());
    HttpRequest request = parser.release();
    RequestTarget target;
    LabRoute route;
    // Stays as it is when the target cannot be parsed; the route is then empty and must not be
    // used.
    Refusal refused{http::status::bad_request, "bad request target"};
    if (ParseTarget(std::string(request.target()), &target)) {
      route = RouteRequest(lab, target);
      refused = admission(lab, request, target, route);
    }
    // Admission has already shown that the route has a hub and the path is "/ws". The stream is
    // moved away here, so the coroutine returns without the shutdown below; the slot stays taken
    // until the viewer ends.
    if (refused.status == http::status::ok && beast::websocket::is_upgrade(request)) {
      co_await RunWebClient(*route.hub, std::move(stream), std::move(request));
      co_return;
    }
    HttpResponse response;
    if (refused.status != http::status::ok) {
      response = TextResponse(request, refused.status, refused.text);
    } else {
      response = co_await respond(lab, request, target, route);
    }
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    stream.expires_after(WRITE_TIMEOUT);
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  // Ends the sending side, so the client sees the end of the stream after the last answer. The
  // socket itself closes with the Connection.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> heldConnection(GatewayLab& lab, std::shared_ptr<Connection> connection) {
  co_await serveConnection(lab, connection);
  // The one place that gives the slot back, reached from each co_return of serveConnection. It
  // needs `connection` alive, as the slot lies inside it.
  lab.slots.release(&connection->slot);
}

std::string clientAddress(const tcp::socket& socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return "";
  asio::ip::address address = peer.address();
  // An IPv4 client on an IPv6 socket appears as a mapped address; turning it back gives the same
  // text for that client on either kind of socket. An unreadable peer gives an empty string.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

asio::awaitable<void> acceptLoop(GatewayLab& lab, tcp::acceptor& acceptor) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) continue;  // e.g. out of descriptors for a moment
    auto connection = std::make_shared<Connection>(std::move(socket));
    connection->slot.address = clientAddress(connection->stream.socket());
    // Cancelling the read the connection waits in ends its wait; it then sees `evicted`.
    connection->slot.evict = [raw = connection.get()] { raw->stream.cancel(); };
    if (lab.slots.admit(&connection->slot, Clock::now())) {
      asio::co_spawn(lab.io, heldConnection(lab, connection), asio::detached);
    } else {
      refuse(connection->stream.socket());
    }
  }
}

}  // namespace

// Takes the status as an argument, so the link, mode and generation come from one copy made under
// the session's lock; the viewer count and controller come from the hub.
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

InputOutlet SessionOutlet(GatewayHub& hub) {
  GatewaySession& session = hub.session;
  const GatewayStatus status = session.status();
  InputOutlet outlet;
  // What the session took is what the film's pen dot follows.
  outlet.submit = [&hub](const CommandPacket* packets, int32_t count) {
    // The session takes a batch whole or not at all, so the film never shows a pen movement that
    // was refused.
    if (!hub.session.submitPackets(packets, count)) return false;
    for (int32_t i = 0; i < count; ++i) NoteFilmPen(hub, packets[i]);
    return true;
  };
  // Zero while the link is not up. Each new link raises the count by one, so input from before a
  // reconnect can be told from input after it.
  outlet.session = status.link == LinkState::Up ? status.sessions : 0;
  return outlet;
}

void NotifyChange(GatewayHub& hub, const ScreenRect& changed, bool statusChanged) {
  MarkViewersChanged(hub, changed, statusChanged);
  // Cancelling ends each wait early. The waiting coroutines resume later from the I/O context, not
  // inside this loop, so the list does not change under it.
  for (asio::steady_timer* waiter : hub.screenWaiters) waiter->cancel();
}

GatewayServer::GatewayServer(const ServeOptions& options) : options_(options) {
  const uint32_t handhelds =
      options_.handhelds.empty() ? 1 : static_cast<uint32_t>(options_.handhelds.size());
  // The lab keeps references to io_ and to this object's own copy of the options, not to the
  // caller's.
  lab_.reset(new GatewayLab{io_, options_,
                            ConnectionSlots(ConnectionCapacity(handhelds),
                                            ConnectionsPerAddress(handhelds)),
                            {}, false});
  BuildLab(*lab_);
}

// The session threads must be joined before the members go: io_ is destroyed ahead of the lab, and
// a running session would still post to it.
GatewayServer::~GatewayServer() { stopSessions(); }

void GatewayServer::stopSessions() {
  for (const std::unique_ptr<LabMember>& member : lab_->members) member->session->stop();
}

bool GatewayServer::listen(std::string* error) {
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(options_.address, ec);
  if (ec) {
    *error = "bad address " + options_.address;
    return false;
  }
  const tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  // On POSIX systems this lets a restarted gateway bind its port while connections of the previous
  // run linger in TIME_WAIT.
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

// With port 0 in the options the system picks the port, and this tells which. Needs a successful
// listen(); local_endpoint throws on a socket that is not open.
uint16_t GatewayServer::boundPort() const { return acceptor_.local_endpoint().port(); }

int GatewayServer::run() {
  // News posted before io_.run() waits in the context and is handled once it runs.
  for (const std::unique_ptr<LabMember>& member : lab_->members) member->session->start();
  asio::signal_set signals(io_, SIGINT, SIGTERM);
  signals.async_wait([this](const beast::error_code&, int) { io_.stop(); });
  asio::co_spawn(io_, acceptLoop(*lab_, acceptor_), asio::detached);
  io_.run();
  // Returns when each session thread has ended. The destructor calls it again, which then finds
  // nothing to join.
  stopSessions();
  return 0;
}

void GatewayServer::stop() {
  asio::post(io_, [this] { io_.stop(); });
}
