/*
 * Turns parsed HTTP requests into responses: the page's files, the layout, status, screenshots,
 * raw screens, recordings, and the POSTs for packets and the colour mode. ParseTarget() decodes
 * the target first, then HandleHttpRequest() picks the route by path and method. Requests that
 * need a newer or a whole screen are coroutines: they test the session's status, sleep on a timer
 * listed in the hub and test again until a deadline, so the I/O thread stays free meanwhile. The
 * screenshot cache, the packet input state and the list of waiters live in the hub and carry over
 * from one request to the next.
 */
#include "cli/gateway/http_routes.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include <chrono>

#include "cli/gateway/embedded_files.h"
#include "cli/gateway/gateway_headers.h"
#include "cli/gateway/gateway_video.h"
#include "cli/gateway/input_rules.h"
#include "cli/gateway/recording_names.h"
#include "common/host_port.h"
#include "protocol/byte_order.h"
#include "viewer/core/case_layout.h"
#include "viewer/core/input_forwarding.h"
#include "viewer/core/recording_file.h"
#include "viewer/core/typed_text.h"
#include "viewer/core/view_state.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

using Clock = std::chrono::steady_clock;
// Both the default wait for a newer generation and the largest one a client may ask for.
constexpr std::chrono::milliseconds SINCE_WAIT{1000};
// A mode change costs a refresh: a reset and one whole-screen frame.
constexpr std::chrono::milliseconds MODE_CHANGE_WAIT{10000};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2F" gives '/' (2 * 16 + 15 = 47) while "%252F" gives the text
// "%2F". False for a broken escape and for a zero byte, written plainly or as "%00"; *out then
// holds only the part decoded so far.
bool percentDecode(const std::string& text, bool plusIsSpace, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // The bounds tests make an escape cut off at the end, such as "%4", count as bad instead of
      // reading past the text.
      const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      c = ' ';
    }
    if (c == '\0') return false;
    out->push_back(c);
  }
  return true;
}

// Endings are matched in lower case only. An unknown one gets the general binary type, and the
// nosniff header in bodyResponse() keeps a browser from guessing another.
const char* contentType(const std::string& name) {
  const auto endsWith = [&name](const char* tail) {
    const std::string t = tail;
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  if (endsWith(".html")) return "text/html; charset=utf-8";
  if (endsWith(".js")) return "text/javascript; charset=utf-8";
  if (endsWith(".css")) return "text/css; charset=utf-8";
  if (endsWith(".png")) return "image/png";
  if (endsWith(".json")) return "application/json";
  if (endsWith(".svg")) return "image/svg+xml";
  if (endsWith(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

// Builds the 200 answers. They are marked no-store because the same path can give a different
// screen, status or list a moment later.
HttpResponse bodyResponse(const HttpRequest& request, const char* type, std::string body) {
  HttpResponse response{http::status::ok, request.version()};
  response.set(http::field::content_type, type);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.body() = std::move(body);
  return response;
}


// The keys that type ' ' to '~', in that order: [virtual key, shifted]. The
// page types pasted text with them, by the rule kestrane-cli's type uses.
std::string typingJson() {
  // The place in the array stands for the character, so no entry may be skipped: entry 0 is the
  // space (32), entry 33 is 'A' (65), and '~' (126) is the last of 95.
  std::string keys;
  for (char c = ' '; c <= '~'; ++c) {
    uint8_t key = 0;
    bool shifted = false;
    KeyForCharacter(c, &key, &shifted);
    if (!keys.empty()) keys += ",";
    keys += "[" + std::to_string(key) + "," + (shifted ? "true" : "false") + "]";
  }
  return "[" + keys + "]";
}

// What the page's messages must keep to, and the numbers its messages carry.
std::string wireJson() {
  // Gives bare fields without the outer braces, for layoutJson() to place inside its own object.
  return "\"updateHeaderBytes\":" + std::to_string(UPDATE_HEADER_BYTES) +
         ",\"messageBytes\":" + std::to_string(MAX_CLIENT_MESSAGE_BYTES) +
         ",\"messagesPerSecond\":" + std::to_string(MAX_CLIENT_MESSAGES_PER_SECOND) +
         ",\"penFlags\":{\"button\":" + std::to_string(LEFT_BUTTON_FLAG) +
         ",\"shift\":" + std::to_string(SHIFT_FLAG) + ",\"control\":" +
         std::to_string(CONTROL_FLAG) + "}";
}

// Gathers the screen size, skin pieces, hot spots, special keys and typing table into one object
// for the page. Piece names go in unescaped, so a name in SKIN_PIECES must hold no quote or
// backslash.
std::string layoutJson() {
  std::string pieces;
  for (const CasePiece& piece : SKIN_PIECES) {
    if (!pieces.empty()) pieces += ",";
    pieces += std::string("{\"name\":\"") + piece.name + "\",\"x\":" + std::to_string(piece.x) +
              ",\"y\":" + std::to_string(piece.y) + ",\"w\":" + std::to_string(piece.width) +
              ",\"h\":" + std::to_string(piece.height) + "}";
  }
  std::string spots;
  for (const HotSpot& spot : HOT_SPOTS) {
    if (!spots.empty()) spots += ",";
    spots += "{\"x\":" + std::to_string(spot.x) + ",\"y\":" + std::to_string(spot.y) +
             ",\"w\":" + std::to_string(spot.width) + ",\"h\":" + std::to_string(spot.height) +
             ",\"key\":" + std::to_string(spot.key) + "}";
  }
  std::string special;
  // Tries the key codes 1 to 255 one by one, so the page gets the set that isSpecialKey() accepts
  // and needs no copy of the rule.
  for (uint32_t key = 1; key < 256; ++key) {
    if (!isSpecialKey(key)) continue;
    if (!special.empty()) special += ",";
    special += std::to_string(key);
  }
  return "{\"screen\":{\"width\":" + std::to_string(SCREEN_WIDTH) +
         ",\"height\":" + std::to_string(SCREEN_HEIGHT) + "},\"skin\":{\"screenX\":" +
         std::to_string(SKIN_SCREEN_X) + ",\"screenY\":" + std::to_string(SKIN_SCREEN_Y) +
         ",\"pieces\":[" + pieces + "],\"width\":" + std::to_string(SKIN_PICTURE_WIDTH) +
         ",\"height\":" + std::to_string(SKIN_PICTURE_HEIGHT) + "},\"hotSpots\":[" + spots +
         "],\"specialKeys\":[" + special + "],\"windowsKey\":" + std::to_string(WINDOWS_KEY) +
         ",\"typing\":" + typingJson() + ",\"typingLimit\":" + std::to_string(TYPED_TEXT_LIMIT) +
         "," + wireJson() + "}";
}


HttpResponse screenshot(GatewayHub& hub, const HttpRequest& request) {
  GatewayStatus status = hub.session.status();
  // The PNG is coded again only when the generation or the mode has moved; until then repeated
  // requests share the stored bytes.
  CodedScreenshot& last = hub.lastScreenshot;
  if (!last.valid || last.generation != status.generation || last.mode != status.mode) {
    std::vector<uint8_t> screen;
    // The status is taken again together with the pixels, since the session thread may have
    // published in between. If the test above saw 7 and the copy is of 8, the PNG is filed as 8;
    // keeping the first status would label it wrongly.
    status = hub.session.copyScreen(&screen);
    std::vector<uint8_t> png;
    if (!EncodeScreenRectPng(screen.data(), status.mode, WHOLE_SCREEN, &png)) {
      return TextResponse(request, http::status::internal_server_error, "cannot encode the screen");
    }
    last = CodedScreenshot{true, status.generation, status.mode,
                           std::string(png.begin(), png.end())};
  }
  HttpResponse response = bodyResponse(request, "image/png", last.png);
  response.set("X-Kestrane-Generation", std::to_string(last.generation));
  return response;
}

// The header sets this 503 apart from the one sent when the link is up but the screen did not
// arrive in time.
HttpResponse linkDown(const HttpRequest& request) {
  HttpResponse response =
      TextResponse(request, http::status::service_unavailable, "the link to the handheld is down");
  response.set(LINK_HEADER, "down");
  return response;
}

// A CLI packet gets the page's rules: what the page could not send is 400,
// what the viewer's rules would not send now (an up with no down) is 409.
HttpResponse postPacket(GatewayHub& hub, const HttpRequest& request) {
  const std::string& body = request.body();
  // The length is tested before parsing, because ParseCommandPacket() is given a bare pointer and
  // no size.
  if (body.size() != COMMAND_PACKET_SIZE) {
    return TextResponse(request, http::status::bad_request, "a packet is exactly 9 bytes");
  }
  const CommandPacket packet = ParseCommandPacket(reinterpret_cast<const uint8_t*>(body.data()));
  if (const char* refused = RefusedPacket(packet)) {
    return TextResponse(request, http::status::bad_request, refused);
  }
  // hub.packetInput outlives the request, so a pen-down sent by one POST lets the move or pen-up
  // of a later POST through.
  switch (SendPacket(hub.packetInput, SessionOutlet(hub), packet)) {
    case InputResult::Sent:
      return TextResponse(request, http::status::no_content, "");
    case InputResult::LinkDown:
      return linkDown(request);
    case InputResult::Dropped:
      break;
  }
  // Only a dropped packet gets here. Anything other than a key-up is explained as a pen packet
  // without an open stroke.
  return TextResponse(request, http::status::conflict,
                      packet.code == CMD_KEY_UP
                          ? "that key's key-down was not sent: a key-up goes only after it"
                          : "no stroke is open: a pen move or pen-up goes only after a pen-down");
}

// Waits until the session publishes something, or until `deadline`.
asio::awaitable<void> waitForChange(GatewayHub& hub, Clock::time_point deadline) {
  // The timer lives in this coroutine's frame and the hub holds a bare pointer to it, which is
  // valid only while the wait lasts. Cancelling a listed timer ends the wait early. The caller is
  // not told whether that or the deadline woke it, so it must read the status again.
  asio::steady_timer timer(hub.io, deadline);
  hub.screenWaiters.push_back(&timer);
  // A cancelled timer reports an error; redirect_error puts it here instead of throwing it out of
  // the co_await.
  beast::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  // Must happen before the frame goes away, or the hub would keep a pointer to a dead timer. Found
  // by value, as other waiters may have come or gone during the sleep.
  hub.screenWaiters.erase(std::remove(hub.screenWaiters.begin(), hub.screenWaiters.end(), &timer),
                          hub.screenWaiters.end());
}

// Sends the screen's raw bytes, at once or after a wait. The parameters are checked first; mode=
// only states what the client expects, and since= holds the answer back while the generation is
// still the one the client has.
asio::awaitable<HttpResponse> rawScreen(GatewayHub& hub, const HttpRequest& request,
                                        const RequestTarget& target) {
  GatewayStatus status = hub.session.status();
  ColorMode mode = status.mode;
  const auto modeParam = target.query.find("mode");
  if (modeParam != target.query.end()) {
    if (modeParam->second != "high" && modeParam->second != "low") {
      co_return TextResponse(request, http::status::bad_request, "mode is high or low");
    }
    mode = modeParam->second == "low" ? ColorMode::Low : ColorMode::High;
  }
  bool hasSince = false;
  uint32_t since = 0;
  const auto sinceParam = target.query.find("since");
  if (sinceParam != target.query.end()) {
    int64_t value = 0;
    // The whole 32-bit range is accepted, so any generation the gateway has sent can be handed
    // back.
    if (!ParseWholeNumber(sinceParam->second, 0, UINT32_MAX, &value)) {
      co_return TextResponse(request, http::status::bad_request, "since is a generation number");
    }
    hasSince = true;
    since = static_cast<uint32_t>(value);
  }
  // How long since= waits for a newer generation: a client that polls on a
  // schedule of its own (the CLI filming while it sends input) asks for less.
  std::chrono::milliseconds sinceWait = SINCE_WAIT;
  const auto waitParam = target.query.find("wait");
  if (waitParam != target.query.end()) {
    int64_t value = 0;
    if (!ParseWholeNumber(waitParam->second, 0, SINCE_WAIT.count(), &value)) {
      co_return TextResponse(request, http::status::bad_request,
                             "wait is a number of milliseconds from 0 to 1000");
    }
    sinceWait = std::chrono::milliseconds(value);
  }
  // A GET changes nothing: the screen in another mode needs POST /api/mode first.
  if (status.link == LinkState::Up && mode != status.mode) {
    HttpResponse response = TextResponse(
        request, http::status::conflict,
        std::string("the gateway shows the screen in ") + ColorModeName(status.mode) +
            " colour: POST /api/mode to switch");
    response.set("X-Kestrane-Mode", ColorModeName(status.mode));
    co_return response;
  }
  // A screen not yet whole (a refresh under way) is waited for like a mode change.
  const Clock::time_point deadline =
      Clock::now() + (!status.complete ? MODE_CHANGE_WAIT
                      : hasSince       ? sinceWait
                                       : std::chrono::milliseconds(0));
  // With since=5&wait=200 and a whole screen at generation 5, this sleeps up to 200 ms and then
  // sends generation 5 again. Without since= the deadline is already now, so a whole screen goes
  // out on the first turn. A screen that was incomplete at the start gets up to 10 s, then a 503.
  for (;;) {
    status = hub.session.status();
    if (status.link != LinkState::Up) co_return linkDown(request);
    // The mode was settled before the wait. If another client switches it meanwhile, the answer is
    // 409 and not bytes in a layout this client did not expect.
    if (status.mode != mode) {
      co_return TextResponse(request, http::status::conflict,
                             "the screen's mode changed while waiting");
    }
    const bool whole = status.complete;
    // Tested for difference, not for greater: a client holding 900 from an earlier run of the
    // gateway gets generation 3 at once and does not wait for the count to catch up.
    if (whole && (!hasSince || status.generation != since || Clock::now() >= deadline)) break;
    if (Clock::now() >= deadline) {
      co_return TextResponse(request, http::status::service_unavailable,
                             "the handheld did not send the screen in that mode");
    }
    co_await waitForChange(hub, deadline);
  }
  std::vector<uint8_t> screen;
  // The headers below use the status that came with this copy, which may be newer than the one the
  // loop approved, so that they describe the bytes sent.
  status = hub.session.copyScreen(&screen);
  // In low mode only the first LOW_IMAGE_BYTES of the copied buffer are the picture.
  const uint32_t bytes = status.mode == ColorMode::High ? SCREEN_BYTES : LOW_IMAGE_BYTES;
  HttpResponse response = bodyResponse(
      request, "application/octet-stream",
      std::string(reinterpret_cast<const char*>(screen.data()), bytes));
  response.set("X-Kestrane-Generation", std::to_string(status.generation));
  response.set("X-Kestrane-Reply-Bytes", std::to_string(status.lastReplyBytes));
  response.set("X-Kestrane-Mode", ColorModeName(status.mode));
  co_return response;
}

// POST /api/mode, body "high" or "low": the session's mode, for every viewer;
// answered once the mirror is whole in it.
asio::awaitable<HttpResponse> postMode(GatewayHub& hub, const HttpRequest& request) {
  const std::string& body = request.body();
  if (body != "high" && body != "low") {
    co_return TextResponse(request, http::status::bad_request, "the body is high or low");
  }
  const ColorMode mode = body == "low" ? ColorMode::Low : ColorMode::High;
  // Looked at before queuing, so that a request made while the link is known to be down leaves no
  // mode change behind.
  if (hub.session.status().link != LinkState::Up) co_return linkDown(request);
  // This only queues the change; the session thread carries it out between frames. The first turns
  // of the loop may therefore still see the old mode, or the new one with an incomplete screen.
  hub.session.requestMode(mode);
  const Clock::time_point deadline = Clock::now() + MODE_CHANGE_WAIT;
  for (;;) {
    const GatewayStatus status = hub.session.status();
    if (status.link != LinkState::Up) co_return linkDown(request);
    if (status.mode == mode && status.complete) break;
    // Tested after success, so a screen that became whole just as the time ran out still counts.
    if (Clock::now() >= deadline) {
      co_return TextResponse(request, http::status::service_unavailable,
                             "the handheld did not send the screen in that mode");
    }
    co_await waitForChange(hub, deadline);
  }
  co_return TextResponse(request, http::status::no_content, "");
}

HttpResponse recordingsList(GatewayHub& hub, const HttpRequest& request) {
  std::string list = "[";
  for (const std::string& name : ListRecordings(hub.session.recordingsFolder())) {
    // The text starts as "[", so a length above 1 means a name is already in it. With no
    // recordings the answer is "[]".
    if (list.size() > 1) list += ",";
    list += "\"" + name + "\"";  // recording names need no escaping
  }
  return JsonResponse(request, list + "]");
}

HttpResponse recordingFile(GatewayHub& hub, const HttpRequest& request, const std::string& name) {
  // Checked before the name is joined to the folder; the name comes from the decoded path and may
  // hold any character but a zero byte.
  if (!IsRecordingName(name)) {
    return TextResponse(request, http::status::not_found, "no such recording");
  }
  std::vector<uint8_t> bytes;
  std::string message;
  const std::string path = hub.session.recordingsFolder() + "/" + name;
  if (ReadRecordingFile(path.c_str(), &bytes, &message) != RECORDING_OK) {
    // The reason names the file by its name alone: where the folder lies is the gateway's.
    for (size_t at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
      message.replace(at, path.size(), name);
      // The search goes on behind the inserted name, so each replacement moves it forward.
      at += name.size();
    }
    return TextResponse(request, http::status::not_found, message);
  }
  HttpResponse response = bodyResponse(request, "application/octet-stream",
                                       std::string(bytes.begin(), bytes.end()));
  response.set(http::field::content_disposition, "attachment; filename=\"" + name + "\"");
  return response;
}

}  // namespace

// Splits a target such as "/api/screen?mode=low&since=7" into the path and its name and value
// pairs. The cuts at '?', '&' and '=' are made before decoding, so an escaped "%3F" or "%26" stays
// part of the text it stands in. After false, *out may be partly filled.
bool ParseTarget(const std::string& target, RequestTarget* out) {
  if (target.empty() || target[0] != '/') return false;
  const size_t question = target.find('?');
  // In a path '+' is an ordinary character; only the query reads it as a space.
  if (!percentDecode(target.substr(0, question), false, &out->path)) return false;
  if (question == std::string::npos) return true;
  const std::string query = target.substr(question + 1);
  size_t start = 0;
  // With <= an empty query, or one ending in '&', still gets a turn for its empty last pair, which
  // is dropped below for want of a name.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const size_t equals = pair.find('=');
    std::string name, value;
    // A pair without '=' is all name, with an empty value.
    if (!percentDecode(pair.substr(0, equals), true, &name)) return false;
    if (equals != std::string::npos && !percentDecode(pair.substr(equals + 1), true, &value)) {
      return false;
    }
    if (!name.empty()) out->query.emplace(name, value);
    start = end + 1;
  }
  return true;
}

HttpResponse JsonResponse(const HttpRequest& request, std::string body) {
  return bodyResponse(request, "application/json", std::move(body));
}

HttpResponse EmbeddedFileResponse(const HttpRequest& request, const std::string& path) {
  // The path must not be empty, as substr(1) would throw; ParseTarget() ensures this by insisting
  // on a leading '/'.
  const std::string name = path == "/" ? "index.html" : path.substr(1);
  const EmbeddedFile* file = FindEmbeddedFile(name);
  if (file == nullptr) return TextResponse(request, http::status::not_found, "no such page");
  return bodyResponse(request, contentType(name),
                      std::string(reinterpret_cast<const char*>(file->data), file->size));
}

HttpResponse TextResponse(const HttpRequest& request, http::status status, const std::string& text) {
  HttpResponse response{status, request.version()};
  // Empty text leaves out both the body and its type, which is what the 204 answers need.
  if (!text.empty()) {
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = text + "\n";
  }
  response.set(http::field::cache_control, "no-store");
  return response;
}

// Picks the route in a fixed order: video, the two POST routes, then the rest, which are GET only.
// A POST to an unknown path therefore gets 405 and not 404.
asio::awaitable<HttpResponse> HandleHttpRequest(GatewayHub& hub, const HttpRequest& request,
                                                const RequestTarget& target) {
  const std::string& path = target.path;
  // HEAD is not offered: the responses are built with their bodies.
  const bool get = request.method() == http::verb::get;
  // Comes before the GET test further down, since starting and stopping a film are POSTs; video is
  // used only when the call says it has answered.
  if (HttpResponse video; HandleVideoRequest(hub, request, path, &video)) co_return video;
  if (path == "/api/packet") {
    if (request.method() != http::verb::post) {
      co_return TextResponse(request, http::status::method_not_allowed, "POST a packet");
    }
    co_return postPacket(hub, request);
  }
  if (path == "/api/mode") {
    if (request.method() != http::verb::post) {
      co_return TextResponse(request, http::status::method_not_allowed, "POST high or low");
    }
    co_return co_await postMode(hub, request);
  }
  if (!get) co_return TextResponse(request, http::status::method_not_allowed, "GET only");
  if (path == "/api/layout") {
    // Built on the first request and kept, as the tables behind it do not change while the gateway
    // runs.
    static const std::string layout = layoutJson();
    co_return JsonResponse(request, layout);
  }
  if (path == "/api/status") {
    co_return JsonResponse(request, "{" + StatusFields(hub, hub.session.status()) + "}");
  }
  if (path == "/api/screenshot.png") co_return screenshot(hub, request);
  if (path == "/api/screen") co_return co_await rawScreen(hub, request, target);
  if (path == "/api/recordings") co_return recordingsList(hub, request);
  const std::string recordings = "/api/recordings/";
  if (path.compare(0, recordings.size(), recordings) == 0) {
    co_return recordingFile(hub, request, path.substr(recordings.size()));
  }
  // An unknown /api/ path ends here too and gets the 404 for a page that does not exist.
  co_return EmbeddedFileResponse(request, path);
}
