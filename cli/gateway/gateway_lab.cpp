/*
 * Finds which handheld's hub a request path belongs to, and answers the requests that belong to
 * none of them. BuildLab has to run first, since RouteRequest reads the members it makes; a route
 * that comes back without a hub goes on to HandleLabRequest. Session threads reach a hub by
 * posting to the I/O context, so hub state stays on one thread.
 */
#include "cli/gateway/gateway_lab.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>

#include "cli/gateway/handheld_list.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// A handheld of a lab: its own address, and recordings in a folder of its own.
ServeOptions memberOptions(const ServeOptions& gateway, const ServedHandheld& handheld) {
  // With the recordings folder "rec" and a handheld "alpha" the member records into "rec/alpha".
  // The list of handhelds is emptied because a member stands for just one of them.
  ServeOptions options = gateway;
  options.handhelds.clear();
  options.handheldName = handheld.name;
  options.session.handheld = handheld.address;
  options.recordingsFolder = gateway.recordingsFolder + "/" + handheld.name;
  return options;
}

void addMember(GatewayLab& lab, ServeOptions options) {
  auto member = std::make_unique<LabMember>();
  member->options = std::move(options);
  LabMember* raw = member.get();
  asio::io_context& io = lab.io;
  // The handler runs on the session's thread, so it copies its arguments into a post and leaves
  // the hub to the I/O thread. It captures the member and not the hub, which is made only after
  // the session it refers to.
  member->session = std::make_unique<GatewaySession>(
      member->options, [raw, &io](const ScreenRect& changed, bool statusChanged) {
        asio::post(io, [raw, changed, statusChanged] {
          NotifyChange(*raw->hub, changed, statusChanged);
        });
      });
  member->hub.reset(new GatewayHub{lab.io, member->options, *member->session});
  lab.members.push_back(std::move(member));
}

GatewayHub* findHub(GatewayLab& lab, const std::string& name) {
  for (const std::unique_ptr<LabMember>& member : lab.members) {
    if (member->options.handheldName == name) return member->hub.get();
  }
  return nullptr;
}

std::string labStatusJson(const GatewayLab& lab) {
  std::string list;
  for (const std::unique_ptr<LabMember>& member : lab.members) {
    if (!list.empty()) list += ",";
    // Names are of a small alphabet and need no escaping.
    list += "{\"name\":\"" + member->options.handheldName + "\"," +
            StatusFields(*member->hub, member->session->status()) + "}";
  }
  return "{\"handhelds\":[" + list + "]}";
}

// The query as the client sent it, for a redirect that keeps its token.
std::string rawQuery(const HttpRequest& request) {
  // "/h/alpha?x=1" gives "?x=1"; a target without a query gives an empty string.
  const std::string target(request.target());
  const size_t question = target.find('?');
  return question == std::string::npos ? "" : target.substr(question);
}

}  // namespace

void BuildLab(GatewayLab& lab) {
  lab.named = !lab.options.handhelds.empty();
  if (!lab.named) {
    addMember(lab, lab.options);
    return;
  }
  for (const ServedHandheld& handheld : lab.options.handhelds) {
    addMember(lab, memberOptions(lab.options, handheld));
  }
}

LabRoute RouteRequest(GatewayLab& lab, const RequestTarget& target) {
  LabRoute route;
  if (!lab.named) {
    route.hub = lab.members.front()->hub.get();
    route.target = target;
    return route;
  }
  std::string name;
  std::string rest;
  // A path of another form, or an unknown name, leaves the route as it began: no hub and no
  // redirect. HandleLabRequest then picks the answer from the path.
  if (!SplitHandheldPath(target.path, &name, &rest)) return route;
  GatewayHub* hub = findHub(lab, name);
  if (hub == nullptr) return route;
  if (rest.empty()) {
    route.addSlash = true;
    return route;
  }
  route.hub = hub;
  route.target = target;
  route.target.path = rest;
  return route;
}

HttpResponse HandleLabRequest(GatewayLab& lab, const HttpRequest& request,
                              const RequestTarget& target, const LabRoute& route) {
  // Tested before the method, so the redirect answers any method.
  if (route.addSlash) {
    HttpResponse response = TextResponse(request, http::status::moved_permanently, "");
    response.set(http::field::location, target.path + "/" + rawQuery(request));
    return response;
  }
  if (request.method() != http::verb::get) {
    return TextResponse(request, http::status::method_not_allowed, "GET only");
  }
  if (target.path == "/api/status") return JsonResponse(request, labStatusJson(lab));
  // RouteRequest found no handheld for this path, so it ends here and is not looked up among the
  // embedded files.
  if (target.path.compare(0, 3, "/h/") == 0) {
    return TextResponse(request, http::status::not_found, "no such handheld");
  }
  if (target.path.compare(0, 5, "/api/") == 0 || target.path == "/ws") {
    return TextResponse(request, http::status::not_found,
                        "this gateway serves several handhelds: each has its API at /h/NAME/api/");
  }
  return EmbeddedFileResponse(request, target.path == "/" ? "/overview.html" : target.path);
}
