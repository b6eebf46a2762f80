#include "cli/gateway/gateway_channel.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "cli/gateway/gateway_headers.h"
#include "common/host_port.h"
#include "viewer/core/frame_requests.h"
#include "viewer/core/screen_settle.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr int32_t CHANNEL_FAILED = 1;
constexpr int32_t CHANNEL_LINK_LOST = 3;
constexpr uint32_t MAX_RESPONSE_BYTES = 1 << 20;
// A gateway too busy to take a request (503 with Retry-After) is asked again
// after this, up to BUSY_TRIES times in all.
constexpr std::chrono::milliseconds BUSY_PAUSE{250};
constexpr int32_t BUSY_TRIES = 8;
// A screen asked for in the other mode: the mode is switched and the screen
// asked for again, as often as someone switches it back meanwhile.
constexpr int32_t MODE_TRIES = 3;
// How long a poll with since= lets the gateway wait for a change: none, as
// the callers pace their polls themselves (the frame schedule, a film's look
// every 40 ms) and input must not queue behind a wait.
constexpr int32_t POLL_WAIT_MS = 0;

using Response = http::response<http::string_body>;

bool splitUrl(const std::string& url, std::string* host, std::string* port) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  std::string rest = url.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  uint16_t number = 0;
  std::string ignored;
  if (!ParseHostPort(rest, PortZero::Refused, host, &number, &ignored)) return false;
  *port = std::to_string(number);
  return true;
}

class GatewayChannel final : public DeviceChannel {
 public:
  GatewayChannel(std::string url, std::string host, std::string port, std::string token,
                 std::chrono::milliseconds requestLimit, const std::string& handheld)
      : url_(std::move(url)), host_(std::move(host)), port_(std::move(port)), token_(std::move(token)),
        requestLimit_(requestLimit), handheld_(handheld),
        prefix_(handheld.empty() ? "" : "/h/" + handheld) {}

  // GET /api/status: is a gateway there, and does it take the token?
  bool check(std::string* error) {
    Response response;
    if (!exchange(http::verb::get, "/api/status", "", &response, error)) return false;
    if (response.result() == http::status::unauthorized) {
      *error = token_.empty() ? "the gateway at " + url_ + " wants a token (--token or KESTRANE_TOKEN)"
                              : "the gateway at " + url_ + " refused the token";
      return false;
    }
    if (response.result() == http::status::service_unavailable) {
      *error = "the gateway at " + url_ + " is too busy to answer: " + bodyText(response);
      return false;
    }
    if (!handheld_.empty() && response.result() == http::status::not_found) {
      *error = "the gateway at " + url_ + " has no handheld named " + handheld_;
      return false;
    }
    if (response.result() != http::status::ok ||
        response.body().find("\"link\"") == std::string::npos) {
      *error = url_ + " does not answer as a Kestrane gateway";
      return false;
    }
    statusBody_ = response.body();
    return true;
  }

  // The body of the last check's answer.
  const std::string& statusBody() const { return statusBody_; }

  int32_t sendPacket(const CommandPacket& packet) override {
    uint8_t bytes[COMMAND_PACKET_SIZE];
    SerializeCommandPacket(packet, bytes);
    Response response;
    std::string error;
    if (!exchange(http::verb::post, "/api/packet",
                  std::string(reinterpret_cast<const char*>(bytes), sizeof bytes), &response, &error)) {
      return fail(error);
    }
    if (response.result() != http::status::no_content) return outcome(response);
    NoteInput(&quiet_, nowMs());
    return 0;
  }

  int32_t fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) override {
    Response response;
    int32_t result = getScreen(mode, false, &response);
    if (result != 0) return result;
    // After input the gateway's mirror shows the handheld's drawing a poll or
    // two later: the screen counts once it has stayed unchanged for the quiet
    // period, as without a gateway. One that never stops changing is taken
    // as it stands after as many changes as a direct session waits for.
    for (int32_t changes = 0; changes < SETTLE_REQUESTS;) {
      const uint32_t left = QuietTimeLeft(quiet_, nowMs());
      if (left == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(left < SETTLE_LOOK_MS ? left : SETTLE_LOOK_MS));
      const uint32_t before = generation_;
      if ((result = getScreen(mode, false, &response)) != 0) return result;
      const bool changed = generation_ != before;
      NoteReply(&quiet_, changed, nowMs());
      if (changed) ++changes;
    }
    screen->assign(response.body().begin(), response.body().end());
    // The mirror's layout: a Low screen in the first LOW_IMAGE_BYTES of a screen-sized buffer.
    screen->resize(SCREEN_BYTES, 0);
    return 0;
  }

  int32_t pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) override {
    const bool hadGeneration = haveGeneration_ && mode == lastMode_;
    const uint32_t before = generation_;
    Response response;
    const int32_t result = getScreen(mode, hadGeneration, &response);
    if (result != 0) return result;
    *changed = !hadGeneration || generation_ != before;
    NoteReply(&quiet_, *changed, nowMs());
    *replyBytes = headerNumber(response, "X-Kestrane-Reply-Bytes");
    return 0;
  }

 private:
  static uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

  static uint32_t headerNumber(const Response& response, const char* name) {
    const auto field = response.find(name);
    if (field == response.end()) return 0;
    int64_t value = 0;
    return ParseWholeNumber(std::string(field->value()), 0, UINT32_MAX, &value)
               ? static_cast<uint32_t>(value)
               : 0;
  }

  int32_t fail(const std::string& error) {
    std::fprintf(stderr, "kestrane-cli: %s\n", error.c_str());
    return CHANNEL_FAILED;
  }

  static std::string bodyText(const Response& response) {
    std::string body = response.body();
    while (!body.empty() && body.back() == '\n') body.pop_back();
    return body;
  }

  int32_t outcome(const Response& response) {
    const std::string body = bodyText(response);
    if (response.result() == http::status::service_unavailable &&
        response.find(LINK_HEADER) != response.end()) {
      fail("the gateway at " + url_ + " lost the handheld" + (body.empty() ? "" : ": " + body));
      return CHANNEL_LINK_LOST;
    }
    return fail("the gateway at " + url_ + " answered " + std::to_string(response.result_int()) +
                (body.empty() ? "" : ": " + body));
  }

  // The gateway's screen in `mode`: a GET changes nothing, so a gateway in the
  // other mode is switched first (POST /api/mode, answered once it is whole).
  int32_t getScreen(ColorMode mode, bool since, Response* response) {
    const std::string name = mode == ColorMode::High ? "high" : "low";
    std::string target = "/api/screen?mode=" + name;
    if (since) target += "&since=" + std::to_string(generation_) + "&wait=" + std::to_string(POLL_WAIT_MS);
    std::string error;
    for (int32_t tries = 0;; ++tries) {
      if (!exchange(http::verb::get, target, "", response, &error)) return fail(error);
      if (response->result() != http::status::conflict || tries + 1 >= MODE_TRIES) break;
      Response switched;
      if (!exchange(http::verb::post, "/api/mode", name, &switched, &error)) return fail(error);
      if (switched.result() != http::status::no_content) return outcome(switched);
    }
    if (response->result() != http::status::ok) return outcome(*response);
    const size_t expected = mode == ColorMode::High ? SCREEN_BYTES : LOW_IMAGE_BYTES;
    if (response->body().size() != expected) {
      return fail("the gateway at " + url_ + " sent a screen of " +
                  std::to_string(response->body().size()) + " bytes");
    }
    generation_ = headerNumber(*response, "X-Kestrane-Generation");
    haveGeneration_ = true;
    lastMode_ = mode;
    return 0;
  }

  // Runs one asynchronous operation to its end: the stream's expiry (a
  // point in time, shared by every operation of a request) bounds only
  // asynchronous operations, so a gateway that stops answering, or trickles,
  // cannot hold the request past it.
  template <typename Start>
  beast::error_code runOne(Start start) {
    beast::error_code result = asio::error::would_block;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    io_.restart();
    io_.run();
    return result;
  }

  bool connect(std::string* error) {
    beast::error_code ec;
    tcp::resolver resolver(io_);
    const auto endpoints = resolver.resolve(host_, port_, ec);
    if (!ec) {
      stream_.emplace(io_);
      stream_->expires_after(requestLimit_);
      ec = runOne([&](auto handler) { stream_->async_connect(endpoints, handler); });
    }
    if (ec) {
      stream_.reset();
      *error = "cannot reach the gateway at " + url_ + ": " + ec.message();
      return false;
    }
    return true;
  }

  bool attempt(const http::request<http::string_body>& request, Response& response,
               beast::error_code* ec) {
    stream_->expires_after(requestLimit_);
    *ec = runOne([&](auto handler) { http::async_write(*stream_, request, handler); });
    if (*ec) return false;
    http::response_parser<http::string_body> parser;
    parser.body_limit(MAX_RESPONSE_BYTES);
    *ec = runOne([&](auto handler) { http::async_read(*stream_, buffer_, parser, handler); });
    if (*ec) return false;
    response = parser.release();
    if (!response.keep_alive()) stream_.reset();
    return true;
  }

  bool exchange(http::verb verb, const std::string& target, const std::string& body,
                Response* response, std::string* error) {
    // A lab's handheld has its API under its own prefix.
    http::request<http::string_body> request{verb, prefix_ + target, 11};
    request.set(http::field::host, host_.find(':') != std::string::npos
                                       ? "[" + host_ + "]:" + port_ : host_ + ":" + port_);
    request.set(http::field::user_agent, "kestrane-cli");
    request.set(CLIENT_HEADER, "kestrane-cli");
    if (!token_.empty()) request.set(http::field::authorization, "Bearer " + token_);
    if (verb == http::verb::post) request.set(http::field::content_type, "application/octet-stream");
    request.body() = body;
    request.prepare_payload();
    for (int32_t busy = 1;; ++busy) {
      if (!exchangeOnce(request, response, error)) return false;
      const bool tooBusy = response->result() == http::status::service_unavailable &&
                           response->find(http::field::retry_after) != response->end();
      if (!tooBusy || busy >= BUSY_TRIES) return true;
      std::this_thread::sleep_for(BUSY_PAUSE);
    }
  }

  bool exchangeOnce(const http::request<http::string_body>& request, Response* response,
                    std::string* error) {
    // A kept connection the gateway has closed since fails at once: one fresh try.
    for (int32_t tries = 0; tries < 2; ++tries) {
      const bool reused = stream_.has_value();
      if (!reused && !connect(error)) return false;
      beast::error_code ec;
      buffer_.clear();
      if (attempt(request, *response, &ec)) return true;
      stream_.reset();
      if (!reused) {
        *error = "the gateway at " + url_ + " did not answer: " + ec.message();
        return false;
      }
    }
    *error = "the gateway at " + url_ + " did not answer";
    return false;
  }

  std::string url_;
  std::string host_;
  std::string port_;
  std::string token_;
  std::chrono::milliseconds requestLimit_;
  std::string handheld_;  // one of a lab's handhelds; empty: the gateway's only one
  std::string prefix_;    // "/h/NAME" for that handheld
  asio::io_context io_;
  std::optional<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
  std::string statusBody_;
  uint32_t generation_ = 0;
  bool haveGeneration_ = false;
  QuietPeriod quiet_;
  ColorMode lastMode_ = ColorMode::High;
};

}  // namespace

bool IsGatewayUrl(const std::string& url) {
  std::string host, port;
  return splitUrl(url, &host, &port);
}

namespace {

std::unique_ptr<GatewayChannel> checkedChannel(const std::string& url, const std::string& token,
                                               std::chrono::milliseconds requestLimit,
                                               const std::string& handheld, std::string* error) {
  std::string host, port;
  if (!splitUrl(url, &host, &port)) {
    *error = "--via wants http://ADDR:PORT, not '" + url + "'";
    return nullptr;
  }
  std::string chosen = token;
  const char* fromEnvironment = std::getenv(GATEWAY_TOKEN_VARIABLE);
  if (chosen.empty() && fromEnvironment != nullptr) chosen = fromEnvironment;
  auto channel = std::make_unique<GatewayChannel>(url, host, port, chosen, requestLimit, handheld);
  if (!channel->check(error)) return nullptr;
  return channel;
}

}  // namespace

std::unique_ptr<DeviceChannel> OpenGatewayChannel(const std::string& url, const std::string& token,
                                                  std::string* error,
                                                  std::chrono::milliseconds requestLimit,
                                                  const std::string& handheld) {
  std::unique_ptr<GatewayChannel> channel =
      checkedChannel(url, token, requestLimit, handheld, error);
  if (channel != nullptr && IsLabStatus(channel->statusBody())) {
    *error = "the gateway at " + url + " serves several handhelds (" +
             LabHandheldNames(channel->statusBody()) + "): name one with --handheld NAME";
    return nullptr;
  }
  return channel;
}

bool IsLabStatus(const std::string& json) { return json.rfind("{\"handhelds\":", 0) == 0; }

std::vector<std::string> SplitLabStatus(const std::string& json) {
  std::vector<std::string> entries;
  // Each entry is a flat object; none holds a brace of its own.
  for (size_t open = json.find('{', 1); open != std::string::npos; open = json.find('{', open)) {
    const size_t close = json.find('}', open);
    if (close == std::string::npos) break;
    entries.push_back(json.substr(open, close - open + 1));
    open = close;
  }
  return entries;
}

std::string LabEntryName(const std::string& entry) {
  const std::string key = "\"name\":\"";
  const size_t at = entry.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  const size_t end = entry.find('"', start);
  return end == std::string::npos ? "" : entry.substr(start, end - start);
}

std::string LabHandheldNames(const std::string& json) {
  std::string names;
  for (const std::string& entry : SplitLabStatus(json)) {
    if (!names.empty()) names += ", ";
    names += LabEntryName(entry);
  }
  return names;
}

bool FetchGatewayStatus(const std::string& url, const std::string& token, std::string* json,
                        std::string* error, const std::string& handheld) {
  const std::unique_ptr<GatewayChannel> channel =
      checkedChannel(url, token, GATEWAY_REQUEST_LIMIT, handheld, error);
  if (channel == nullptr) return false;
  *json = channel->statusBody();
  return true;
}
