#pragma once
// The gateway's plain HTTP requests: the page and its skin pictures, the
// layout, status, screenshot and recordings for the page, and the packet and
// raw-screen requests for `kestrane-cli --via`.
//
// I/O thread only (see gateway_hub.h). Authorization and WebSocket upgrades
// are dealt with before a request comes here (gateway_server.cpp).
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <map>
#include <string>

#include "cli/gateway/gateway_hub.h"

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct RequestTarget {
  std::string path;                           // percent-decoded
  std::map<std::string, std::string> query;   // percent-decoded; the first of repeated names
};

// False for a target that is not an absolute path (or holds a bad escape or a NUL).
bool ParseTarget(const std::string& target, RequestTarget* out);

// A small response with a text body (errors, 204s): status, type text/plain.
HttpResponse TextResponse(const HttpRequest& request, boost::beast::http::status status,
                          const std::string& text);

HttpResponse JsonResponse(const HttpRequest& request, std::string body);

// One of the page's files ("/" is index.html); 404 when there is none of that name.
HttpResponse EmbeddedFileResponse(const HttpRequest& request, const std::string& path);

// Answers one request; /api/screen may wait (up to a second for a newer
// generation, longer for a mode change) before it answers.
boost::asio::awaitable<HttpResponse> HandleHttpRequest(GatewayHub& hub, const HttpRequest& request,
                                                       const RequestTarget& target);
