#pragma once
// Which requests the gateway serves at all, before a route or a viewer sees
// them: with a token in force, only those that bring it; without one, only
// those naming a loopback host (a site rebound to 127.0.0.1 still sends its
// own name). The API (/api/..., /h/NAME/api/... in a lab) and the viewers'
// WebSockets only for the gateway's own pages and for clients that are no
// page (the CLI): a foreign Origin or a Sec-Fetch-Site other than
// same-origin or none is refused. And every request but a GET, the only ones
// that change anything, must carry CLIENT_HEADER: a page of another site
// cannot add it without asking the gateway first (a CORS preflight), which
// the gateway refuses.
//
// Pure functions of the options and the request; any thread.
#include <boost/beast/http/status.hpp>

#include "cli/gateway/gateway_headers.h"
#include "cli/gateway/http_routes.h"
#include "cli/gateway/serve_options.h"

struct Refusal {
  boost::beast::http::status status = boost::beast::http::status::ok;  // ok: served
  const char* text = "";
};

Refusal AdmitRequest(const ServeOptions& options, const HttpRequest& request,
                     const RequestTarget& target);
