#pragma once
// The HTTP header names of the gateway's own protocol (PROTOCOL.md), for the
// server (kestrane-cli serve) and its client (the CLI's --via) alike.

// Sent by the gateway's own clients with every request that changes
// anything; a page of another site cannot send it (PROTOCOL.md, Access).
constexpr const char* CLIENT_HEADER = "X-Kestrane-Client";
// "down" on a 503 that says the gateway has no link to the handheld, as
// opposed to a gateway too busy to take the request (Retry-After).
constexpr const char* LINK_HEADER = "X-Kestrane-Link";
