#pragma once
// The toolbar across the top of the main window: 11 buttons from the strip
// "TOOLBAR1", each sending its command id, with tooltips from the string
// table (string id = command id). GUI thread only.
#include <windows.h>

constexpr int TOOLBAR_CONTROL_ID = 1;
constexpr int TOOLBAR_BUTTON_COUNT = 11;

// Created hidden (the first WM_SIZE shows it). `bitmap` stays the caller's and
// must live as long as the toolbar. Null when the toolbar can't be made.
HWND CreateMainToolbar(HWND parent, HBITMAP bitmap);

// Height of the toolbar's window rectangle, 0 without a toolbar.
int MeasureToolbarHeight(HWND toolbar);

// WM_NOTIFY: fills a TTN_NEEDTEXTA record with the button's tooltip.
void HandleToolbarNotify(HINSTANCE instance, const NMHDR* header);
