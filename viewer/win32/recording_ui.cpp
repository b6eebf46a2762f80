#include "viewer/win32/recording_ui.h"

#include <commdlg.h>

#include <string>

#include "viewer/core/recorder.h"
#include "viewer/core/recording_file.h"
#include "viewer/win32/viewer_globals.h"

namespace {

constexpr char RECORDING_FILTER[] = "Recorded Files\0*.REC\0";
constexpr DWORD FILE_NAME_CHARS = 256;

void ReportFailure(HWND window, const std::string& message) {
  MessageBoxA(window, message.c_str(), SAVE_QUESTION_CAPTION, MB_OK | MB_ICONERROR);
}

// The dialog's record for a ".rec" file in the recordings folder. The record
// size is this platform's own: a 64-bit dialog refuses the 32-bit one.
OPENFILENAMEA RecordingDialogFields(HWND window, char* file, char* title) {
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof(OPENFILENAMEA);
  dialog.hwndOwner = window;
  dialog.lpstrFilter = RECORDING_FILTER;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = FILE_NAME_CHARS;
  dialog.lpstrFileTitle = title;
  dialog.nMaxFileTitle = FILE_NAME_CHARS;
  const char* folder = Viewer().paths.recordingsFolder;
  dialog.lpstrInitialDir = folder[0] != '\0' ? folder : nullptr;
  return dialog;
}

bool AskToSave(HWND window) {
  return MessageBoxA(window, SAVE_QUESTION_TEXT, SAVE_QUESTION_CAPTION, MB_YESNO) == IDYES;
}

}  // namespace

void OnRecordCommand() { startRecording(Viewer().recorder, GetTickCount()); }

void OnPlayCommand(HWND window) {
  RecorderState& recorder = Viewer().recorder;
  // Loading a file replaces the records: a recording in progress is offered
  // for saving first, as a stop would.
  if (recorder.sessionMode == RecorderMode::Recording) OnStopCommand(window);
  char file[FILE_NAME_CHARS] = {};
  char title[FILE_NAME_CHARS] = {};
  OPENFILENAMEA dialog = RecordingDialogFields(window, file, title);
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&dialog)) return;
  std::string message;
  if (LoadRecordingForPlayback(recorder, file, GetTickCount(), &message) != RECORDING_OK) {
    ReportFailure(window, message);
    return;
  }
  OnPlaybackTimer(window);  // records at time 0 go now, not a tick later
}

void OnPlaybackTimer(HWND window) {
  ViewerGlobals& viewer = Viewer();
  playbackStep(viewer.recorder, viewer.effects);
  // Set from the recording's own times, not as a period: a late timer
  // message delays one record, never the ones after it. Windows rounds a
  // short wait up to its timer resolution (10-16 ms), well inside the 20 ms
  // a gesture tolerates.
  const UINT wait = playbackWaitMs(viewer.recorder, GetTickCount());
  SetTimer(window, PLAYBACK_TIMER, wait > 0 ? wait : 1, nullptr);
}

void OnStopCommand(HWND window) {
  if (stopSession(Viewer().recorder) && AskToSave(window)) SaveRecording(window);
}

void ConfirmSaveOnClose(HWND window) {
  if (mustOfferSave(Viewer().recorder) && AskToSave(window)) SaveRecording(window);
}

void SaveRecording(HWND window) {
  char file[FILE_NAME_CHARS] = {};
  char title[FILE_NAME_CHARS] = {};
  OPENFILENAMEA dialog = RecordingDialogFields(window, file, title);
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  if (!GetSaveFileNameA(&dialog)) return;
  const std::string path = RecordingSavePath(file);
  std::string message;
  if (SaveRecordingFile(Viewer().recorder, path.c_str(), &message) != RECORDING_OK) {
    ReportFailure(window, message);
  }
}
