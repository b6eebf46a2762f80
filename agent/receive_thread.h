#pragma once
// The agent's worker thread: reads the viewer's commands from the stream one
// at a time, carries each out to its end, answers the two frame requests and
// injects pen and key events.
//
// Runs on its own thread, started by the export, which then only polls
// `running`. The worker owns the stream reference it is given and releases it
// when the session ends; it clears `running` last of all.
#include <cstdint>

#include "agent/ce_platform.h"

// The thread procedure; `parameter` is the session's IRAPIStream. Returns 0.
DWORD PLATFORM_CALL ReceiveThread(LPVOID parameter);

// Pen points arrive as signed 16-bit x and y; the injection range expects
// 65 536 / 240 and 65 536 / 320 (cut to whole numbers) per pixel.
constexpr DWORD PEN_SCALE_X = 273;
constexpr DWORD PEN_SCALE_Y = 204;
constexpr DWORD PEN_DOWN_FLAGS = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_MOVE;
constexpr DWORD PEN_UP_FLAGS = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_MOVE;

enum class CommandOutcome : uint8_t { Continue, EndSession };

// Carries out one command body of `length` bytes (at most the 32-byte command
// buffer). A command whose body is too short for the fields it needs is
// ignored, so that it never acts on bytes left over from an earlier command.
CommandOutcome CarryOutCommand(IRAPIStream* stream, const uint8_t* body, uint32_t length);
