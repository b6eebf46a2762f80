#pragma once
// The agent library's two exports, by their undecorated names. Whoever loads
// tidewell_a (the handheld host, or RAPI's server on a real handheld) looks
// them up by these names and calls them through these types.
//
// DllMain runs on whatever thread loads or unloads the library. Tidewell runs
// on the remote-API server's calling thread and blocks for the whole session.
#include "agent/ce_platform.h"

#if defined(_WIN32)
#define AGENT_EXPORT __declspec(dllexport)
#else
#define AGENT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Opens the display for GAPI on DLL_PROCESS_ATTACH, closes it on
// DLL_PROCESS_DETACH; TRUE for every reason.
AGENT_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Stream-mode export: the input is ignored, no output is ever returned
// (count 0, pointer null), the result is always S_OK. Returns at most about
// 500 ms after the session on `stream` has ended.
AGENT_EXPORT HRESULT Tidewell(DWORD inputSize, BYTE* input, DWORD* outputSize, BYTE** output,
                              IRAPIStream* stream);

}  // extern "C"

using AgentDllMainFunction = BOOL (*)(HINSTANCE, DWORD, LPVOID);
using AgentExportFunction = HRESULT (*)(DWORD, BYTE*, DWORD*, BYTE**, IRAPIStream*);

// How often the export looks whether the session has ended.
constexpr DWORD SESSION_POLL_MS = 500;
