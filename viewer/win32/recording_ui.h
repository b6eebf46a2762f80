#pragma once
// The session commands IDM_RECORD, IDM_PLAY and IDM_STOP, the save offer on
// close, and their dialogs and message boxes, over the core's recorder and
// ".rec" files. GUI thread only; everything works on Viewer().recorder.
#include <windows.h>

void OnRecordCommand();
// Picks a ".rec" file in an Open dialog and plays it; a refused file gets a
// message box with the reason.
void OnPlayCommand(HWND window);
// Stops; a recording that ends here is offered for saving.
void OnStopCommand(HWND window);
// WM_CLOSE: while recording, asks whether to save. The close goes on whatever
// the answer.
void ConfirmSaveOnClose(HWND window);
// The Save dialog in the recordings folder, then the write; a failed write
// gets a message box.
void SaveRecording(HWND window);
