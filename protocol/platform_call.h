#pragma once
// The calling convention of the platform's own functions and COM methods.
// Desktop 32-bit x86 Windows has several and the platform's interfaces use
// __stdcall; Windows CE on ARM and every 64-bit target have one convention,
// so the macro is empty there.
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define PLATFORM_CALL __stdcall
#else
#define PLATFORM_CALL
#endif
