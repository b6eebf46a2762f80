#pragma once
// The results that cross the remote API, in one place for the client, the
// server and the handheld host: what CeRapiInvoke and CeRapiInitEx return and
// what the host sends back for an invoke. 0 is success; a few positive Win32
// error codes come back as they are (the platform does the same); everything
// else is a negative HRESULT.
#include <cstdint>

constexpr int32_t RAPI_S_OK = 0;

// Positive Win32 errors an invoke may return; they must not pass for success.
constexpr int32_t RAPI_ERROR_FILE_NOT_FOUND = 2;           // no library at that path
constexpr int32_t RAPI_ERROR_CALL_NOT_IMPLEMENTED = 120;   // the library lacks the export
constexpr int32_t RAPI_ERROR_EXCEPTION_IN_SERVICE = 1064;  // loading or running it failed

constexpr int32_t RAPI_E_NOTIMPL = static_cast<int32_t>(0x80004001u);
constexpr int32_t RAPI_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t RAPI_E_ACCESSDENIED = static_cast<int32_t>(0x80070005u);  // path outside the device root
constexpr int32_t RAPI_E_PROTOCOL = static_cast<int32_t>(0x8007000Du);      // ERROR_INVALID_DATA
constexpr int32_t RAPI_E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t RAPI_E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr int32_t RAPI_E_BUSY = static_cast<int32_t>(0x800700AAu);         // a session already runs
// Why the host could not be reached: nothing listens there, nothing answered
// within the time limit, the name is unknown, or another network failure.
constexpr int32_t RAPI_E_CONNECTION = static_cast<int32_t>(0x800704C9u);   // ERROR_CONNECTION_REFUSED
constexpr int32_t RAPI_E_NO_ANSWER = static_cast<int32_t>(0x800705B4u);    // ERROR_TIMEOUT
constexpr int32_t RAPI_E_UNKNOWN_HOST = static_cast<int32_t>(0x80072AF9u); // WSAHOST_NOT_FOUND
constexpr int32_t RAPI_E_UNREACHABLE = static_cast<int32_t>(0x800704CFu);  // ERROR_NETWORK_UNREACHABLE
constexpr int32_t RAPI_E_ALREADY_STARTED = static_cast<int32_t>(0x80041001u);

// True for the results an invoke reports as failures: every negative one and
// the three positive Win32 errors above.
inline bool RapiInvokeFailed(int32_t result) {
  return result < 0 || result == RAPI_ERROR_FILE_NOT_FOUND ||
         result == RAPI_ERROR_CALL_NOT_IMPLEMENTED || result == RAPI_ERROR_EXCEPTION_IN_SERVICE;
}
