#pragma once
// The session commands IDM_RECORD, IDM_PLAY and IDM_STOP, the save offer on
// close, and their dialogs and message boxes, over the core's recorder and
// ".rec" files. GUI thread only; everything works on Viewer().recorder.
#include <windows.h>

// Timer 2 of the main window: PLAYBACK_TICK_MS while nothing plays, and
// while playing set afresh after each step for the next record's due time.
constexpr UINT_PTR PLAYBACK_TIMER = 2;

void OnRecordCommand();
// Picks a ".rec" file in an Open dialog and plays it; a refused file gets a
// message box with the reason.
void OnPlayCommand(HWND window);
// Timer 2: sends the records that have fallen due and sets the timer for the
// next one.
void OnPlaybackTimer(HWND window);
// Stops; a recording that ends here is offered for saving.
void OnStopCommand(HWND window);
// WM_CLOSE: while recording, asks whether to save. The close goes on whatever
// the answer.
void ConfirmSaveOnClose(HWND window);
// The Save dialog in the recordings folder, then the write; a failed write
// gets a message box.
void SaveRecording(HWND window);
