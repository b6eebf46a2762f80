#include "agent/agent_entry.h"

#include "agent/agent_state.h"
#include "agent/receive_thread.h"

namespace {

void startReceiveThread(IRAPIStream* stream) {
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReceiveThread, stream, 0, &threadId);
  if (thread != nullptr) {
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    // Nothing waits on the thread; the handle is given back so that no
    // session leaves one behind.
    CloseHandle(thread);
    return;
  }
  MessageBoxW(nullptr, L"Could not create thread", L"WOW", MB_OK);
  OutputDebugStringW(L"ERROR: could not create ReceiveThread...\n");
  if (stream != nullptr) stream->Release();
  LibraryState().running = 0;
}

}  // namespace

extern "C" BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) GXOpenDisplay(nullptr, 0);
  if (reason == DLL_PROCESS_DETACH) GXCloseDisplay();
  return TRUE;
}

extern "C" HRESULT Tidewell(DWORD, BYTE*, DWORD* outputSize, BYTE** output, IRAPIStream* stream) {
  if (outputSize != nullptr) *outputSize = 0;
  if (output != nullptr) *output = nullptr;
  AgentState& state = LibraryState();
  state.running = 1;
  SetUpAgentLibrary();
  startReceiveThread(stream);
  while (state.running != 0) Sleep(SESSION_POLL_MS);
  return S_OK;
}
