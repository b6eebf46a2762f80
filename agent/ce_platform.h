#pragma once
// The handheld platform as the agent calls it: the Windows CE core services
// and the Game API, by their own names, linkage, calling convention and
// argument types. This header only declares them; whoever links or loads the
// agent defines them: the handheld host (the running system), the recording
// fake (unit tests), the stand-in DLLs under Wine (tests/pe), or a real
// handheld SDK. The agent includes nothing else of any platform, so the
// platform's type names are ours here, sized as the platform has them.
//
// Linkage, as the handheld's own libraries export these:
// - the core services (coredll.dll on the handheld) are C functions with the
//   platform's calling convention (PLATFORM_CALL: __stdcall on 32-bit x86);
// - the Game API (gx.dll) was compiled as C++ and exports decorated names
//   with the C calling convention (?GXBeginDraw@@YAPAXXZ and so on). Our
//   compilers decorate C++ names differently, so the PE builds bind these
//   declarations to those names through an import definition
//   (agent/pe/gx_import.def); elsewhere whoever defines them uses this header.
#include <cstdint>

#include "protocol/platform_call.h"
#include "protocol/rapi_stream.h"

using BOOL = int32_t;
using BYTE = uint8_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using HRESULT = int32_t;
using HANDLE = void*;
struct HWND__;
using HWND = HWND__*;
using HLOCAL = void*;
using HINSTANCE = void*;
using LPVOID = void*;
using LPCWSTR = const wchar_t*;
using LPTHREAD_START_ROUTINE = DWORD(PLATFORM_CALL*)(LPVOID parameter);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif
#ifndef WAIT_OBJECT_0
#define WAIT_OBJECT_0 0u
#endif
constexpr HRESULT S_OK = 0;
// HRESULT_FROM_WIN32(ERROR_BUSY): the agent's one session is taken.
constexpr HRESULT AGENT_E_BUSY = static_cast<HRESULT>(0x800700AAu);

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr UINT LMEM_FIXED = 0x0000;

constexpr int THREAD_PRIORITY_TIME_CRITICAL = 0;  // the highest of Windows CE's eight levels

constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

constexpr UINT MB_OK = 0x0000;

// What GXGetDisplayProperties reports of the panel: its size in pixels, the
// byte steps from a pixel to its right neighbour (cbxPitch) and to the one
// below (cbyPitch), counted from the address GXBeginDraw returns (the
// top-left pixel), bits a pixel and the pixel format's flags.
struct GXDisplayProperties {
  DWORD cxWidth;
  DWORD cyHeight;
  LONG cbxPitch;
  LONG cbyPitch;
  LONG cBPP;
  DWORD ffFormat;
};
constexpr DWORD kfDirect = 0x20;     // ffFormat: pixels hold their colour directly
constexpr DWORD kfDirect565 = 0x80;  // ffFormat: 16-bit pixels, red 5, green 6, blue 5 bits

// Game API (gx.dll): C++ linkage, the C calling convention.
int GXOpenDisplay(HWND window, DWORD flags);
GXDisplayProperties GXGetDisplayProperties();
int GXCloseDisplay();
void* GXBeginDraw();
int GXEndDraw();

extern "C" {

// Threads
HANDLE PLATFORM_CALL CreateThread(LPVOID security, DWORD stackSize, LPTHREAD_START_ROUTINE start,
                                  LPVOID parameter, DWORD creationFlags, DWORD* threadId);
BOOL PLATFORM_CALL SetThreadPriority(HANDLE thread, int priority);
BOOL PLATFORM_CALL CloseHandle(HANDLE handle);
void PLATFORM_CALL Sleep(DWORD milliseconds);
// Waits until the thread has ended (WAIT_OBJECT_0) or the time is up.
DWORD PLATFORM_CALL WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Stores value and returns what was there, as one indivisible step.
LONG PLATFORM_CALL InterlockedExchange(LONG volatile* target, LONG value);

// Memory
LPVOID PLATFORM_CALL VirtualAlloc(LPVOID address, DWORD size, DWORD allocationType, DWORD protect);
BOOL PLATFORM_CALL VirtualFree(LPVOID address, DWORD size, DWORD freeType);
HLOCAL PLATFORM_CALL LocalAlloc(UINT flags, UINT bytes);
HLOCAL PLATFORM_CALL LocalFree(HLOCAL memory);

// Input injection. With MOUSEEVENTF_ABSOLUTE, dx and dy run 0 to 65 535 across the screen.
void PLATFORM_CALL mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo);
void PLATFORM_CALL keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, DWORD extraInfo);

// Diagnostics
void PLATFORM_CALL OutputDebugStringW(LPCWSTR text);
int PLATFORM_CALL MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // extern "C"
