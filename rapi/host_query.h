#pragma once
// Two questions to the handheld host that are no part of the remote API:
// what its screen truly shows, and its counters. For tests and tools that
// compare what the viewer decoded with the truth. They go where CeRapiInvoke
// goes (KESTRANE_HANDHELD) and need no CeRapiInitEx.
//
// Threads: any. Results: 0, or a negative HRESULT.
#include <cstdint>
#include <string>
#include <vector>

// The 153 600 bytes of the screen, row-major RGB565, low byte first.
int32_t RapiFetchTrueScreen(std::vector<uint8_t>* pixels);
// "key=value" lines (see the host's --help).
int32_t RapiFetchHostStatus(std::string* text);
// One value of the status text; false when the key is not there.
bool RapiStatusValue(const std::string& text, const std::string& key, int64_t* value);
