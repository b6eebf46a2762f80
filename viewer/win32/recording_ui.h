#pragma once
// The session commands IDM_RECORD, IDM_PLAY and IDM_STOP, the save offer on
// close, and their dialogs and message boxes, over the core's recorder and
// ".rec" files. GUI thread only.
#include <windows.h>

#include "viewer/core/recorder.h"
#include "viewer/core/viewer_effects.h"

// The recorder and the folder its dialogs start in. InitRecording at
// start-up, DestroyRecording at shutdown.
struct ViewerRecording {
  RecorderState recorder;
  char folder[MAX_PATH] = {};  // programFolder + RECORDINGS_FOLDER_NAME; empty if too long
};

// The record buffer, and the recordings folder inside `programFolder` (which
// ends with a backslash), created when it is not there yet.
void InitRecording(ViewerRecording& recording, const char* programFolder);
void DestroyRecording(ViewerRecording& recording);

// Timer 2 of the main window: PLAYBACK_TICK_MS while nothing plays, and
// while playing set afresh after each step for the next record's due time.
constexpr UINT_PTR PLAYBACK_TIMER = 2;

void OnRecordCommand(ViewerRecording& recording);
// Picks a ".rec" file in an Open dialog and plays it through `effects`; a
// refused file gets a message box with the reason.
void OnPlayCommand(HWND window, ViewerRecording& recording, const ViewerEffects& effects);
// Timer 2: sends the records that have fallen due and sets the timer for the
// next one.
void OnPlaybackTimer(HWND window, ViewerRecording& recording, const ViewerEffects& effects);
// Stops; a recording that ends here is offered for saving.
void OnStopCommand(HWND window, ViewerRecording& recording);
// WM_CLOSE: while recording, asks whether to save. The close goes on whatever
// the answer.
void ConfirmSaveOnClose(HWND window, const ViewerRecording& recording);
// The Save dialog in the recordings folder, then the write; a failed write
// gets a message box.
void SaveRecording(HWND window, const ViewerRecording& recording);
