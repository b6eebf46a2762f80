#include "cli/gateway/request_admission.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <string>

#include "cli/gateway/handheld_list.h"

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

std::string lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string field(const HttpRequest& request, http::field name) {
  const auto found = request.find(name);
  return found == request.end() ? std::string() : std::string(found->value());
}

bool authorized(const ServeOptions& options, const HttpRequest& request,
                const RequestTarget& target) {
  if (options.token.empty()) return true;
  const auto query = target.query.find("token");
  if (query != target.query.end() && TokensEqual(query->second, options.token)) return true;
  const std::string value = field(request, http::field::authorization);
  const std::string bearer = "Bearer ";
  return value.compare(0, bearer.size(), bearer) == 0 &&
         TokensEqual(value.substr(bearer.size()), options.token);
}

// Without a token the gateway trusts loopback alone, and a browser is only
// on loopback when it asked for a loopback name.
bool namesLoopback(const HttpRequest& request) {
  if (request.find(http::field::host) == request.end()) return false;
  std::string host = lowercase(field(request, http::field::host));
  if (!host.empty() && host[0] == '[') {
    host = host.substr(1, host.find(']') == std::string::npos ? 0 : host.find(']') - 1);
  } else if (host.find(':') != std::string::npos) {
    host = host.substr(0, host.find(':'));
  }
  return host == "localhost" || IsLoopbackAddress(host);
}

// A request a page of another origin made: browsers name the page's origin
// on every request that is not a plain same-origin GET, and say how the
// request relates to the page (Sec-Fetch-Site) on every request. A request
// with neither comes from no browser page.
bool fromAnotherSite(const HttpRequest& request) {
  if (request.find(http::field::origin) != request.end()) {
    const std::string origin = lowercase(field(request, http::field::origin));
    if (origin != "http://" + lowercase(field(request, http::field::host))) return true;
  }
  const auto site = request.find("Sec-Fetch-Site");
  if (site == request.end()) return false;
  const std::string value = lowercase(std::string(site->value()));
  return value != "same-origin" && value != "none";
}

// A handheld's API in a lab is the same under its prefix (/h/NAME/api/...).
bool isApi(const HttpRequest& request, const RequestTarget& target) {
  std::string name;
  std::string path = target.path;
  if (SplitHandheldPath(target.path, &name, &path) && path.empty()) path = "/";
  return path.compare(0, 5, "/api/") == 0 || path == "/ws" ||
         beast::websocket::is_upgrade(request);
}

}  // namespace

Refusal AdmitRequest(const ServeOptions& options, const HttpRequest& request,
                     const RequestTarget& target) {
  if (!authorized(options, request, target)) {
    return {http::status::unauthorized, "a valid token is required"};
  }
  if (options.token.empty() && !namesLoopback(request)) {
    return {http::status::forbidden, "refused: a host name that is not this gateway's"};
  }
  if (isApi(request, target) && fromAnotherSite(request)) {
    return {http::status::forbidden, "refused: a request from another site"};
  }
  const auto client = request.find(CLIENT_HEADER);
  if (request.method() != http::verb::get && (client == request.end() || client->value().empty())) {
    return {http::status::forbidden,
            "refused: a request that changes anything must carry the header X-Kestrane-Client"};
  }
  return {};
}
