#pragma once
// The CLI's device actions through a running gateway (`kestrane-cli serve`)
// instead of a session of its own: packets go to POST /api/packet, screens
// come from GET /api/screen (after POST /api/mode when the gateway shows the
// other mode). One plain HTTP/1.1 connection, kept open and opened again
// when the gateway closed it; a gateway too busy for a request is asked
// again a few times.
//
// One thread (the CLI's). The channel owns its connection.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/device_channel.h"

// The environment variable that gives the token when --token does not.
constexpr const char* GATEWAY_TOKEN_VARIABLE = "KESTRANE_TOKEN";

// How long one request may take, from its first byte out to its answer's
// last: long enough for a mode change on the gateway (a refresh) and a
// since= wait. A gateway that stops answering, or trickles, fails it.
constexpr std::chrono::milliseconds GATEWAY_REQUEST_LIMIT{15000};

// Whether `url` has the form --via takes: http://ADDR:PORT, a trailing '/'
// allowed, no path or query.
bool IsGatewayUrl(const std::string& url);

// `url` is http://ADDR:PORT (a trailing '/' is allowed); an empty `token`
// means KESTRANE_TOKEN's value, if set, or none. Checks that a gateway answers there and takes the token (GET
// /api/status). Null and a one-line reason in *error otherwise.
// `handheld` names one of a lab's handhelds (its API is under /h/NAME/); a
// lab without a name given is an error that lists the names.
std::unique_ptr<DeviceChannel> OpenGatewayChannel(
    const std::string& url, const std::string& token, std::string* error,
    std::chrono::milliseconds requestLimit = GATEWAY_REQUEST_LIMIT,
    const std::string& handheld = "");

// The gateway's GET /api/status answer (a flat JSON object), for
// `kestrane-cli status --via URL`. False and a one-line reason when no
// gateway answers there; `token` as for OpenGatewayChannel.
// With `handheld`, that handheld's status; without, a lab answers
// {"handhelds":[{"name":...,"link":...},...]}.
bool FetchGatewayStatus(const std::string& url, const std::string& token, std::string* json,
                        std::string* error, const std::string& handheld = "");

// Whether a status answer is a lab's, its flat objects one for each
// handheld, and their names ("alpha, beta").
bool IsLabStatus(const std::string& json);
std::vector<std::string> SplitLabStatus(const std::string& json);
std::string LabHandheldNames(const std::string& json);
std::string LabEntryName(const std::string& entry);
