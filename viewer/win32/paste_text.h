#pragma once
// "Paste text": the desktop clipboard's text typed into the handheld key by
// key, by the same rule as kestrane-cli's type (viewer/core/typed_text.h).
// Text that cannot be typed is refused whole, with a message naming its first
// character that cannot be typed. The command is in the window's system menu
// and on Alt+V (Alt combinations never reach the handheld); the toolbar stays
// as it is.
//
// The keys go out one packet per tick of their own timer, through the input
// path (recorded while a recording runs, tracked so that losing the focus
// lets a held shift go). GUI thread only.
#include <windows.h>

#include <cstddef>
#include <vector>

#include "protocol/command_packet.h"
#include "viewer/core/input_forwarding.h"

// The packets of the paste under way and the next one to send; empty when
// none runs. Part of the window's input.
struct PasteState {
  std::vector<CommandPacket> packets;
  size_t next = 0;
};

// The system-menu command (WM_SYSCOMMAND): below the system's SC_ values,
// its low four bits clear as theirs are.
constexpr UINT PASTE_TEXT_COMMAND = 0x0150;
constexpr UINT_PTR PASTE_TIMER = 3;
constexpr char PASTE_TEXT_MENU_ITEM[] = "&Paste text\tAlt+V";

// WM_CREATE: adds the command to the system menu.
void AddPasteTextCommand(HWND window);

// The command chosen (menu or Alt+V): reads the clipboard and starts typing
// its text, or says why not. A paste still running is stopped first.
void OnPasteTextCommand(HWND window, PasteState& paste, const InputContext& input);

// WM_TIMER of PASTE_TIMER: the next packet; the timer stops after the last.
void OnPasteTimer(HWND window, PasteState& paste, const InputContext& input);
