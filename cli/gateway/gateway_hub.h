#pragma once
// What the gateway's I/O thread shares between the connections to one
// handheld: the session with it, the browser viewers and who is in control, and the HTTP
// requests waiting for the next screen change.
//
// Threads: the hub and everything in it belong to the one I/O thread (the
// io_context's); the session thread only posts to that thread. Memory: the
// viewers are shared between the hub and their own coroutines; the waiting
// timers belong to the requests that wait on them.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/gateway/gateway_session.h"
#include "cli/gateway/input_rules.h"
#include "cli/gateway/serve_options.h"

struct WebClient;

// The page's film of the screen (gateway_video.h); ending it closes its file.
class GatewayFilm;
struct GatewayFilmDeleter {
  void operator()(GatewayFilm* film) const;
};

// The last screen update message coded, kept so that viewers that keep up,
// and so ask for the same rectangle at the same generation, share one PNG.
struct CodedUpdate {
  uint32_t generation = 0;
  ScreenRect rect;
  std::shared_ptr<const std::vector<uint8_t>> message;
};

// One per handheld: a lab's hubs share the I/O thread and nothing else.
// The last whole screen served as a PNG (/api/screenshot.png): a lab's
// overview asks for every handheld's screen as it changes, and however many
// overviews look, each screen is coded once.
struct CodedScreenshot {
  bool valid = false;
  uint32_t generation = 0;
  ColorMode mode = ColorMode::High;
  std::string png;
};

struct GatewayHub {
  boost::asio::io_context& io;
  const ServeOptions& options;  // this handheld's (its name, address and recordings folder)
  GatewaySession& session;
  std::vector<std::shared_ptr<WebClient>> clients;
  uint32_t nextClientId = 1;
  uint32_t controllerId = 0;  // 0: nobody is in control
  // What the controller has pressed and not let go; released when control
  // passes on, so that no key or pen stays down on the handheld.
  InputSource controllerInput;
  // What the CLI's packets (/api/packet) have pressed, tracked apart.
  InputSource packetInput;
  uint32_t upgrading = 0;     // viewers in their WebSocket handshake, not yet in `clients`
  std::vector<boost::asio::steady_timer*> screenWaiters;
  CodedUpdate lastUpdate;
  CodedScreenshot lastScreenshot;
  std::unique_ptr<GatewayFilm, GatewayFilmDeleter> film;  // while "Record video" runs
};

// Where input goes now: the session's queue (and the film's pen dot), and the
// session open on the link.
InputOutlet SessionOutlet(GatewayHub& hub);

// The /api/status fields, without the braces: "\"link\":\"up\",...".
std::string StatusFields(const GatewayHub& hub, const GatewayStatus& status);

// The session published a change: every viewer merges the rectangle into its
// pending one (and is told the new state when `statusChanged`); waiting
// requests look again.
void NotifyChange(GatewayHub& hub, const ScreenRect& changed, bool statusChanged);
