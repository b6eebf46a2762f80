#pragma once
// One browser viewer on its WebSocket: the hello, the screen as PNG-coded
// changed rectangles, state messages, and the viewer's input, checked and
// handed to the session when the viewer is in control.
//
// Back-pressure: a viewer holds one pending rectangle, the union of every
// change since its last send, and at most one send in flight; a browser that
// stops reading costs that much memory and no more, and nobody else waits.
//
// I/O thread only (see gateway_hub.h).
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "cli/gateway/gateway_hub.h"

// Accepts the upgrade and serves the viewer until it leaves or is closed.
boost::asio::awaitable<void> RunWebClient(
    GatewayHub& hub, boost::beast::tcp_stream stream,
    boost::beast::http::request<boost::beast::http::string_body> request);

// Marks every viewer for the change (gateway_hub.h NotifyChange does this and more).
void MarkViewersChanged(GatewayHub& hub, const ScreenRect& changed, bool statusChanged);
// Every viewer is told the state again (clients or control changed).
void MarkViewersStateDue(GatewayHub& hub);
