#pragma once
// The agent library's two exports, by their undecorated names. Whoever loads
// tidewell_a (the handheld host, or RAPI's server on a real handheld) looks
// them up by these names and calls them through these types.
//
// DllMain runs on whatever thread loads or unloads the library. Tidewell runs
// on the remote-API server's calling thread and blocks for the whole session.
#include "agent/ce_platform.h"

// The PE builds name their exports in a .def file (undecorated, whatever the
// calling convention would make of them).
#if defined(_WIN32)
#define AGENT_EXPORT
#else
#define AGENT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Opens the display for GAPI on DLL_PROCESS_ATTACH, closes it on
// DLL_PROCESS_DETACH; TRUE for every reason.
AGENT_EXPORT BOOL PLATFORM_CALL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Stream-mode export: the input is ignored, no output is ever returned
// (count 0, pointer null). It owns the one stream reference it is handed.
// S_OK as soon as the session's worker thread has ended. While
// another session runs it releases the stream and returns AGENT_E_BUSY at
// once: the library has one previous frame and one running flag.
AGENT_EXPORT HRESULT PLATFORM_CALL Tidewell(DWORD inputSize, BYTE* input, DWORD* outputSize,
                                            BYTE** output, IRAPIStream* stream);

}  // extern "C"

using AgentDllMainFunction = BOOL(PLATFORM_CALL*)(HINSTANCE, DWORD, LPVOID);
using AgentExportFunction = HRESULT(PLATFORM_CALL*)(DWORD, BYTE*, DWORD*, BYTE**, IRAPIStream*);

// How often the export looks whether the session has ended, should the
// platform's wait on the worker thread fail.
constexpr DWORD SESSION_POLL_MS = 500;
