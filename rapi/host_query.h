#pragma once
// Three questions to the handheld host that are no part of the remote API:
// what its screen truly shows, and its counters. For tests and tools that
// compare what the viewer decoded with the truth, and whether it is there. They go where CeRapiInvoke
// goes (KESTRANE_HANDHELD) and need no CeRapiInitEx.
//
// Threads: any. Results: 0, or a negative HRESULT (rapi/client_request.h's).
// Each question, from connecting to the last byte of the answer, takes at
// most timeoutMs.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t HOST_QUERY_TIMEOUT_MS = 5000;

// The 153 600 bytes of the screen, row-major RGB565, low byte first.
int32_t RapiFetchTrueScreen(std::vector<uint8_t>* pixels,
                            uint32_t timeoutMs = HOST_QUERY_TIMEOUT_MS);
// Whether a host answers at all (a ping): 0, or why not.
int32_t RapiPingHost(uint32_t timeoutMs = HOST_QUERY_TIMEOUT_MS);
// "key=value" lines (see the host's --help).
int32_t RapiFetchHostStatus(std::string* text, uint32_t timeoutMs = HOST_QUERY_TIMEOUT_MS);
// What a result of these (or of reaching the host at all) means, in words:
// "refused", "no answer", "no such host"...; the code in hex for the rest.
std::string RapiReachFailureText(int32_t result);
// One value of the status text; false when the key is not there.
bool RapiStatusValue(const std::string& text, const std::string& key, int64_t* value);
