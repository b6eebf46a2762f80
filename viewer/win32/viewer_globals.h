#pragma once
// The viewer's process-wide state, in one place: what start-up prepares, what
// the main window and its handlers share, and what shutdown releases.
//
// GUI thread only. Start-up (win_main.cpp) fills it and releases it; the
// window's handlers read and change it between.
#include <windows.h>

#include <cstdint>

#include "rapi/rapi_client.h"
#include "viewer/core/case_layout.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"
#include "viewer/core/frame_schedule.h"
#include "viewer/core/input_forwarding.h"
#include "viewer/core/recorder.h"
#include "viewer/core/view_state.h"
#include "viewer/core/viewer_effects.h"

// The case's pieces, in the order of SKIN_PIECES ("kestrane_" + its name).
struct SkinBitmaps {
  HBITMAP pieces[SKIN_PIECE_COUNT] = {};
};

// The two DIB sections the window paints; their bits belong to the sections.
struct DisplayBuffers {
  uint8_t* bitmapInfo = nullptr;  // BITMAPINFO block with room for 256 colours (the 4-bit section's)
  HBITMAP highColorDib = nullptr;  // 240 x -320, 16 bpp 5-6-5 bit fields, the handheld's pixels
  HBITMAP lowColorDib = nullptr;   // 240 x -320, 4 bpp, LOW_COLOR_PALETTE
  void* highColorBits = nullptr;
  void* lowColorBits = nullptr;
  HBITMAP greyedDib = nullptr;  // 240 x -320, 16 bpp 5-6-5: the last screen, greyed
  void* greyedBits = nullptr;
};

// Where the device session stands, as the window shows it.
enum class LinkPhase : int32_t {
  Connecting,  // start-up: waiting for the remote API and the agent
  Live,        // the link is open and answering
  Lost,        // a read or write failed or a reply was late: retrying every few seconds
  NoSession,   // the remote API refused to start or the agent could not be invoked
};

struct SessionState {
  LinkPhase phase = LinkPhase::Connecting;
  RAPIINIT rapiInit{};          // CeRapiInitEx's thread writes the outcome into it
  bool attemptRunning = false;  // a worker is opening a session
  bool fatal = false;           // the remote API never came up: the fatal message, exit
  uint32_t nextAttemptAt = 0;   // tick count of the next reconnect attempt
  bool reconnectedShown = false;
  uint32_t reconnectedAt = 0;   // tick count of the last reconnection
};

// Paths are MAX_PATH buffers; an empty one means it could not be built.
struct ProgramPaths {
  char programFolder[MAX_PATH] = {};     // ends with a backslash
  char recordingsFolder[MAX_PATH] = {};  // programFolder + "RECORDED_DATA"
};

struct ViewerGlobals {
  HINSTANCE instance = nullptr;
  HWND mainWindow = nullptr;
  HWND toolbar = nullptr;
  HBITMAP toolbarBitmap = nullptr;  // kept for the toolbar's life, deleted at shutdown
  SkinBitmaps skin;
  DisplayBuffers display;
  FrameMirror mirror;
  DeviceLink link;
  FrameSchedule frames;  // when the next frame request is due
  ViewState view;
  SessionState session;
  InputTracking input;  // which pen and key downs the handheld has been sent
  RecorderState recorder;
  ViewerEffects effects;  // posts to mainWindow, beeps, GetTickCount, the link
  ProgramPaths paths;
};

ViewerGlobals& Viewer();
