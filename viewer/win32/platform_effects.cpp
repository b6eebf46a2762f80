/*
 * Gives the core plain function pointers and one context pointer, the ViewerApp, which the
 * callbacks needing the window or session cast back. Stop, close and key effects are posted, so
 * they run later from the message loop and not inside the core's call.
 */
#include "viewer/win32/platform_effects.h"

#include "viewer/win32/command_ids.h"
#include "viewer/win32/frame_updates.h"

namespace {

ViewerApp& AppOf(void* context) { return *static_cast<ViewerApp*>(context); }
HWND WindowOf(void* context) { return AppOf(context).window; }

uint32_t TickCount(void*) { return GetTickCount(); }

void PostStop(void* context) { PostMessageA(WindowOf(context), WM_COMMAND, IDM_STOP, 0); }

void PostClose(void* context) { PostMessageA(WindowOf(context), WM_CLOSE, 0, 0); }

void PostKeyDown(void* context, uint32_t virtualKey) {
  PostMessageA(WindowOf(context), WM_KEYDOWN, virtualKey, 0);
}

void PostKeyUp(void* context, uint32_t virtualKey) {
  PostMessageA(WindowOf(context), WM_KEYUP, virtualKey, 0);
}

void Beep(void*) { MessageBeep(MB_OK); }

void InputSent(void* context) {
  ViewerApp& app = AppOf(context);
  NoteInputSent(app.window, app.session, app.display);
}

}  // namespace

void BindPlatformEffects(ViewerApp& app) {
  ViewerEffects& effects = app.input.effects;
  // The context and the link point into `app` itself, so `app` must stay at this address while the
  // effects are in use.
  effects.context = &app;
  effects.tickCount = TickCount;
  effects.stopPlayback = PostStop;
  effects.close = PostClose;
  effects.postKeyDown = PostKeyDown;
  effects.postKeyUp = PostKeyUp;
  effects.beep = Beep;
  effects.inputSent = InputSent;
  effects.link = &app.session.link;
}
