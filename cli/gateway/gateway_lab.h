#pragma once
// The handhelds one gateway serves and which of them a request is for. A
// gateway of one unnamed handheld (plain --handheld HOST:PORT) serves it at
// /, /api/... and /ws. A lab (--handheld NAME=HOST:PORT, one or more) serves
// each at /h/NAME/, /h/NAME/api/... and /h/NAME/ws, and at / an overview of
// them all, with GET /api/status listing every handheld's state.
//
// I/O thread only, like the hubs (gateway_hub.h). The lab owns its members;
// each member's session has its thread and posts its news to the I/O thread.
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/gateway/connection_slots.h"
#include "cli/gateway/gateway_hub.h"
#include "cli/gateway/http_routes.h"

// One handheld: its options (name, address, recordings folder), its session
// and its hub. The hub refers to the two others, so a member never moves.
struct LabMember {
  ServeOptions options;
  std::unique_ptr<GatewaySession> session;
  std::unique_ptr<GatewayHub> hub;
};

struct GatewayLab {
  boost::asio::io_context& io;
  const ServeOptions& options;  // the gateway's
  ConnectionSlots slots;        // every connection, of whichever handheld
  std::vector<std::unique_ptr<LabMember>> members;
  bool named = false;  // a lab; otherwise `members` holds the one unnamed handheld
};

// Makes the members of `lab.options` (their sessions not started yet).
void BuildLab(GatewayLab& lab);

// Where a request goes: to a handheld's hub, with the path that hub sees
// (its prefix taken off), or to the lab itself (hub null).
struct LabRoute {
  GatewayHub* hub = nullptr;
  RequestTarget target;
  bool addSlash = false;  // "/h/NAME": the page is at "/h/NAME/"
};

LabRoute RouteRequest(GatewayLab& lab, const RequestTarget& target);

// The lab's own answers: the overview page and its files, GET /api/status
// of every handheld, the redirect to a page's slash; 404 for the rest.
HttpResponse HandleLabRequest(GatewayLab& lab, const HttpRequest& request,
                              const RequestTarget& target, const LabRoute& route);
