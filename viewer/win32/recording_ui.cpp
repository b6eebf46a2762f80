#include "viewer/win32/recording_ui.h"

#include <commdlg.h>

#include <cstdio>
#include <string>

#include "viewer/core/block.h"
#include "viewer/core/recording_file.h"

namespace {

constexpr char RECORDING_FILTER[] = "Recorded Files\0*.REC\0";
constexpr DWORD FILE_NAME_CHARS = 256;

void ReportFailure(HWND window, const std::string& message) {
  MessageBoxA(window, message.c_str(), SAVE_QUESTION_CAPTION, MB_OK | MB_ICONERROR);
}

// The dialog's record for a ".rec" file in the recordings folder. The record
// size is this platform's own: a 64-bit dialog refuses the 32-bit one.
OPENFILENAMEA RecordingDialogFields(HWND window, const char* folder, char* file, char* title) {
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof(OPENFILENAMEA);
  dialog.hwndOwner = window;
  dialog.lpstrFilter = RECORDING_FILTER;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = FILE_NAME_CHARS;
  dialog.lpstrFileTitle = title;
  dialog.nMaxFileTitle = FILE_NAME_CHARS;
  dialog.lpstrInitialDir = folder[0] != '\0' ? folder : nullptr;
  return dialog;
}

bool AskToSave(HWND window) {
  return MessageBoxA(window, SAVE_QUESTION_TEXT, SAVE_QUESTION_CAPTION, MB_YESNO) == IDYES;
}

}  // namespace

void InitRecording(ViewerRecording& recording, const char* programFolder) {
  recording.recorder.records = BlockAllocate(RECORD_BUFFER_BYTES);
  if (programFolder[0] == '\0') return;
  const int written = std::snprintf(recording.folder, sizeof(recording.folder), "%s%s",
                                    programFolder, RECORDINGS_FOLDER_NAME);
  if (written < 0 || written >= static_cast<int>(sizeof(recording.folder))) {
    recording.folder[0] = '\0';
    return;
  }
  CreateDirectoryA(recording.folder, nullptr);  // usually there from an earlier run
}

void DestroyRecording(ViewerRecording& recording) {
  BlockRelease(recording.recorder.records);
  recording.recorder.records = nullptr;
}

void OnRecordCommand(ViewerRecording& recording) {
  startRecording(recording.recorder, GetTickCount());
}

void OnPlayCommand(HWND window, ViewerRecording& recording, const ViewerEffects& effects) {
  RecorderState& recorder = recording.recorder;
  // Loading a file replaces the records: a recording in progress is offered
  // for saving first, as a stop would.
  if (recorder.sessionMode == RecorderMode::Recording) OnStopCommand(window, recording);
  char file[FILE_NAME_CHARS] = {};
  char title[FILE_NAME_CHARS] = {};
  OPENFILENAMEA dialog = RecordingDialogFields(window, recording.folder, file, title);
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&dialog)) return;
  std::string message;
  if (LoadRecordingForPlayback(recorder, file, GetTickCount(), &message) != RECORDING_OK) {
    ReportFailure(window, message);
    return;
  }
  OnPlaybackTimer(window, recording, effects);  // records at time 0 go now, not a tick later
}

void OnPlaybackTimer(HWND window, ViewerRecording& recording, const ViewerEffects& effects) {
  playbackStep(recording.recorder, effects);
  // Set from the recording's own times, not as a period: a late timer
  // message delays one record, never the ones after it. Windows rounds a
  // short wait up to its timer resolution (10-16 ms), well inside the 20 ms
  // a gesture tolerates.
  const UINT wait = playbackWaitMs(recording.recorder, GetTickCount());
  SetTimer(window, PLAYBACK_TIMER, wait > 0 ? wait : 1, nullptr);
}

void OnStopCommand(HWND window, ViewerRecording& recording) {
  if (stopSession(recording.recorder) && AskToSave(window)) SaveRecording(window, recording);
}

void ConfirmSaveOnClose(HWND window, const ViewerRecording& recording) {
  if (mustOfferSave(recording.recorder) && AskToSave(window)) SaveRecording(window, recording);
}

void SaveRecording(HWND window, const ViewerRecording& recording) {
  char file[FILE_NAME_CHARS] = {};
  char title[FILE_NAME_CHARS] = {};
  OPENFILENAMEA dialog = RecordingDialogFields(window, recording.folder, file, title);
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  if (!GetSaveFileNameA(&dialog)) return;
  const std::string path = RecordingSavePath(file);
  std::string message;
  if (SaveRecordingFile(recording.recorder, path.c_str(), &message) != RECORDING_OK) {
    ReportFailure(window, message);
  }
}
