#pragma once
// Addresses and whole numbers as people type them on command lines and in
// environment variables: one set of rules for every program, so that an
// address or a count that one of them takes, every other takes too.
//
// Portable (no platform headers): the Windows viewer uses it as well.
// Any thread. Errors come back as one-line texts; the caller prints them.
#include <cstdint>
#include <string>

// Decimal digits, with '-' in front for a negative number, or "0x" and hex
// digits; the whole text, and nothing else: no '+', no spaces, no other base.
// True with *out set when it is such a number from min to max.
bool ParseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* out);

// Port 0 is only a port where it means "any free port" (a listening socket
// that reports where it ended up); nothing can connect to it.
enum class PortZero : uint8_t { Refused, MeansAnyPort };

// A port: decimal digits, 1 to 65535 (or 0 with MeansAnyPort). False with
// *error saying what is wrong.
bool ParsePort(const std::string& text, PortZero zero, uint16_t* port, std::string* error);

// The longest HOST:PORT taken: a DNS name's 253 characters, brackets, colon
// and port.
constexpr size_t MAX_HOST_PORT_TEXT = 253 + 2 + 1 + 5;

// HOST:PORT, where HOST is a name, an IPv4 address, or an IPv6 address in
// brackets ([::1]:9710); *host comes without the brackets. False with *error
// saying what is wrong (outputs untouched then).
bool ParseHostPort(const std::string& text, PortZero zero, std::string* host, uint16_t* port,
                   std::string* error);
