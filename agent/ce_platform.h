#pragma once
// The handheld platform as the agent calls it: the Windows CE core services
// and the Game API, by their own names and with C linkage. This header only
// declares them; whoever links or loads the agent defines them: the handheld
// host (the running system), the recording fake (unit tests), or a real
// handheld SDK. The agent includes nothing else of any platform.
#include <cstdint>

#include "protocol/rapi_stream.h"

using BOOL = int32_t;
using BYTE = uint8_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using HRESULT = int32_t;
using HANDLE = void*;
using HWND = void*;
using HLOCAL = void*;
using HINSTANCE = void*;
using LPVOID = void*;
using LPCWSTR = const wchar_t*;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
constexpr HRESULT S_OK = 0;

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

extern "C" {

// Game API (gx.dll)
int GXOpenDisplay(HWND window, DWORD flags);
int GXCloseDisplay();
void* GXBeginDraw();
int GXEndDraw();

// Threads
HANDLE CreateThread(LPVOID security, DWORD stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);

// Memory
LPVOID VirtualAlloc(LPVOID address, DWORD size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, DWORD size, DWORD freeType);
HLOCAL LocalAlloc(UINT flags, UINT bytes);
HLOCAL LocalFree(HLOCAL memory);

// Input injection. With MOUSEEVENTF_ABSOLUTE, dx and dy run 0 to 65 535 across the screen.
void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo);
void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, DWORD extraInfo);

// Diagnostics
void OutputDebugStringW(LPCWSTR text);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // extern "C"
