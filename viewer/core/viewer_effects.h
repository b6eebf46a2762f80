#pragma once
// The few platform effects the input and recording logic needs, each asked
// for by name and passed in by whoever hosts the core: the Win32 shell maps
// them to GetTickCount, messages posted to its own window and MessageBeep;
// kestrane-cli and the tests to a clock and recorders of their own.
//
// Called on the viewer's GUI thread only (the CLI's one thread). `context` is
// handed back unchanged to every function (the shell's window handle, a test
// fixture); the record and what `context` points to belong to the caller and
// must outlive every call that is given them. A null function is skipped.
#include <cstdint>

#include "protocol/command_packet.h"
#include "viewer/core/device_link.h"

struct ViewerEffects {
  void* context = nullptr;
  // Milliseconds since some fixed moment, wrapping at 2^32 (GetTickCount).
  uint32_t (*tickCount)(void* context) = nullptr;
  // Playback has sent its last record: stop the session, later, from the
  // host's own event loop (the Win32 shell posts its Stop command).
  void (*stopPlayback)(void* context) = nullptr;
  // Close the viewer, later, as the window's close box does (the drawn power button).
  void (*close)(void* context) = nullptr;
  // Queue a press or a release of `virtualKey` (key data 0) as if typed into
  // the window, so that it passes the input rules like any other key.
  void (*postKeyDown)(void* context, uint32_t virtualKey) = nullptr;
  void (*postKeyUp)(void* context, uint32_t virtualKey) = nullptr;
  // MessageBeep(MB_OK).
  void (*beep)(void* context) = nullptr;
  // A pen, key or played packet has just gone out on the link: the frame
  // scheduler asks for the handheld's answer soon.
  void (*inputSent)(void* context) = nullptr;
  // The link every packet goes out on; null or Absent drops packets silently.
  DeviceLink* link = nullptr;
  // When set, packets go here instead of on `link`: kestrane-cli's gateway
  // applies the viewer's input rules and hands what they send to its session.
  void (*sendPacket)(void* context, const CommandPacket& packet) = nullptr;
};

inline uint32_t EffectTickCount(const ViewerEffects& effects) {
  return effects.tickCount != nullptr ? effects.tickCount(effects.context) : 0;
}

inline void EffectInputSent(const ViewerEffects& effects) {
  if (effects.inputSent != nullptr) effects.inputSent(effects.context);
}
