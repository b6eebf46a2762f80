#include "cli/gateway/web_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cli/gateway/client_message.h"
#include "cli/gateway/gateway_video.h"
#include "cli/gateway/input_rules.h"
#include "cli/gateway/message_rate.h"
#include "protocol/byte_order.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds CLOSE_GRACE{2};

}  // namespace

struct WebClient {
  websocket::stream<beast::tcp_stream> ws;
  uint32_t id = 0;
  ScreenRect pending = WHOLE_SCREEN;  // the first update is the whole screen
  bool stateDue = false;
  bool open = true;
  asio::steady_timer wake;
  MessageRate rate{MAX_CLIENT_MESSAGES_PER_SECOND};

  WebClient(beast::tcp_stream stream, asio::io_context& io)
      : ws(std::move(stream)), wake(io, Clock::time_point::max()) {}
};

namespace {

void wakeWriter(WebClient& client) { client.wake.cancel(); }

std::string stateMessage(const GatewayHub& hub, const WebClient& client, const char* type) {
  std::string text = std::string("{\"type\":\"") + type + "\",";
  if (std::string(type) == "hello") text += "\"id\":" + std::to_string(client.id) + ",";
  text += "\"control\":";
  text += hub.controllerId == client.id ? "true," : "false,";
  text += StatusFields(hub, hub.session.status()) + "}";
  return text;
}

bool sameRect(const ScreenRect& a, const ScreenRect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The 12-byte header (x, y, w, h as u16, the generation as u32, little-endian),
// then the PNG; the hub's last one when it is the same rectangle of the same screen.
std::shared_ptr<const std::vector<uint8_t>> screenUpdate(GatewayHub& hub, const ScreenRect& rect,
                                                         std::vector<uint8_t>* screen) {
  const GatewayStatus status = hub.session.copyScreen(screen);
  const CodedUpdate& last = hub.lastUpdate;
  if (last.message != nullptr && last.generation == status.generation && sameRect(last.rect, rect)) {
    return last.message;
  }
  std::vector<uint8_t> png;
  if (!EncodeScreenRectPng(screen->data(), status.mode, rect, &png)) return nullptr;
  auto message = std::make_shared<std::vector<uint8_t>>(UPDATE_HEADER_BYTES + png.size());
  writeU16le(&(*message)[0], static_cast<uint16_t>(rect.x));
  writeU16le(&(*message)[2], static_cast<uint16_t>(rect.y));
  writeU16le(&(*message)[4], static_cast<uint16_t>(rect.w));
  writeU16le(&(*message)[6], static_cast<uint16_t>(rect.h));
  writeU32le(&(*message)[8], status.generation);
  std::memcpy(message->data() + UPDATE_HEADER_BYTES, png.data(), png.size());
  hub.lastUpdate = CodedUpdate{status.generation, rect, message};
  return message;
}

asio::awaitable<void> writeLoop(GatewayHub& hub, std::shared_ptr<WebClient> client) {
  beast::error_code ec;
  std::vector<uint8_t> screen;
  std::string text = stateMessage(hub, *client, "hello");
  client->ws.text(true);
  co_await client->ws.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
  while (client->open && !ec) {
    if (client->stateDue) {
      client->stateDue = false;
      text = stateMessage(hub, *client, "state");
      client->ws.text(true);
      co_await client->ws.async_write(asio::buffer(text),
                                      asio::redirect_error(asio::use_awaitable, ec));
    } else if (!IsEmptyRect(client->pending)) {
      const ScreenRect rect = client->pending;
      client->pending = ScreenRect{};
      // Held here for the write: the hub may code a newer one meanwhile.
      const std::shared_ptr<const std::vector<uint8_t>> message = screenUpdate(hub, rect, &screen);
      if (message == nullptr) continue;
      client->ws.binary(true);
      co_await client->ws.async_write(asio::buffer(*message),
                                      asio::redirect_error(asio::use_awaitable, ec));
    } else {
      client->wake.expires_at(Clock::time_point::max());
      beast::error_code ignored;
      co_await client->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  }
}

// The controller leaves or hands over: what it holds down is let go, as the
// Windows viewer does when it loses the keyboard or the mouse capture.
void setController(GatewayHub& hub, uint32_t clientId) {
  if (hub.controllerId == clientId) return;
  ReleaseInput(hub.controllerInput, SessionOutlet(hub));
  hub.controllerId = clientId;
  MarkViewersStateDue(hub);
}

// Why the page would never send this input message, or null.
const char* refusedInput(const ClientMessage& message) {
  switch (message.kind) {
    case ClientMessage::Pen:
      return RefusedPen(message.penCode, message.flags, static_cast<uint32_t>(message.x),
                        static_cast<uint32_t>(message.y));
    case ClientMessage::Key:
      return RefusedKey(message.keyDown, message.virtualKey);
    case ClientMessage::Button:
      return RefusedButton(message.virtualKey);
    default:
      return nullptr;
  }
}

// Carries out one message; false when the page could never have sent it.
bool carryOut(GatewayHub& hub, WebClient& client, const ClientMessage& message) {
  if (refusedInput(message) != nullptr) return false;
  if (message.kind == ClientMessage::Control) {
    setController(hub, client.id);
    return true;
  }
  if (hub.controllerId != client.id) {
    // A view-only viewer is not wrong to try; it is shown who is in control.
    client.stateDue = true;
    wakeWriter(client);
    return true;
  }
  InputSource& input = hub.controllerInput;
  switch (message.kind) {
    case ClientMessage::Pen:
      SendPen(input, SessionOutlet(hub), message.penCode, message.flags, message.x,
              message.y);
      break;
    case ClientMessage::Key:
      if (message.keyTyped) {  // as kestrane-cli's type sends it: '`' is no hardware button
        SendPacket(input, SessionOutlet(hub),
                   CommandPacket{message.keyDown ? CMD_KEY_DOWN : CMD_KEY_UP, message.virtualKey,
                                 message.keyData});
      } else {
        SendKey(input, SessionOutlet(hub), message.keyDown, message.virtualKey, message.keyData);
      }
      break;
    case ClientMessage::Button:
      PressButton(input, SessionOutlet(hub), message.virtualKey);
      break;
    case ClientMessage::Mode:
      hub.session.requestMode(message.mode);
      break;
    case ClientMessage::Refresh:
      hub.session.requestRefresh();
      break;
    case ClientMessage::Record:
      hub.session.requestRecording(message.recordStart);
      break;
    case ClientMessage::Play:
      hub.session.requestPlayback(message.name);
      break;
    case ClientMessage::Control:
      break;
  }
  return true;
}

// Reads until the viewer leaves; true when it broke a rule and must be closed.
asio::awaitable<bool> readLoop(GatewayHub& hub, WebClient& client) {
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    buffer.clear();
    co_await client.ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    // Too large a message ends the read here; the stream has already closed it (1009).
    if (ec) co_return false;
    ClientMessage message;
    if (!client.ws.got_text() || !client.rate.allow(Clock::now()) ||
        !ParseClientMessage(beast::buffers_to_string(buffer.data()), &message) ||
        !carryOut(hub, client, message)) {
      co_return true;
    }
  }
}

void join(GatewayHub& hub, const std::shared_ptr<WebClient>& client) {
  client->id = hub.nextClientId++;
  if (hub.controllerId == 0) hub.controllerId = client->id;
  MarkViewersStateDue(hub);  // the others see the new count
  hub.clients.push_back(client);
}

void leave(GatewayHub& hub, const std::shared_ptr<WebClient>& client) {
  client->open = false;
  wakeWriter(*client);
  hub.clients.erase(std::remove(hub.clients.begin(), hub.clients.end(), client),
                    hub.clients.end());
  if (hub.controllerId == client->id) setController(hub, 0);
  MarkViewersStateDue(hub);
}

asio::awaitable<void> closeForViolation(std::shared_ptr<WebClient> client) {
  // A viewer that does not answer the close (or reads nothing) is cut off.
  asio::steady_timer grace(client->ws.get_executor(), CLOSE_GRACE);
  grace.async_wait([client](const beast::error_code& ec) {
    if (!ec) beast::get_lowest_layer(client->ws).close();
  });
  beast::error_code ec;
  co_await client->ws.async_close(websocket::close_code::policy_error,
                                  asio::redirect_error(asio::use_awaitable, ec));
  grace.cancel();
}

}  // namespace

asio::awaitable<void> RunWebClient(GatewayHub& hub, beast::tcp_stream stream,
                                   beast::http::request<beast::http::string_body> request) {
  stream.expires_never();  // the WebSocket keeps its own time limits
  auto client = std::make_shared<WebClient>(std::move(stream), hub.io);
  client->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  client->ws.read_message_max(MAX_CLIENT_MESSAGE_BYTES);
  client->ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(beast::http::field::server, "kestrane-cli serve");
  }));
  beast::error_code ec;
  ++hub.upgrading;
  co_await client->ws.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
  --hub.upgrading;
  if (ec) co_return;
  join(hub, client);
  asio::co_spawn(hub.io, writeLoop(hub, client), asio::detached);
  const bool violated = co_await readLoop(hub, *client);
  leave(hub, client);
  if (violated) co_await closeForViolation(client);
  beast::get_lowest_layer(client->ws).close();
}

void MarkViewersChanged(GatewayHub& hub, const ScreenRect& changed, bool statusChanged) {
  for (const std::shared_ptr<WebClient>& client : hub.clients) {
    client->pending = UnionRect(client->pending, changed);
    if (statusChanged) client->stateDue = true;
    wakeWriter(*client);
  }
}

void MarkViewersStateDue(GatewayHub& hub) { MarkViewersChanged(hub, ScreenRect{}, true); }
