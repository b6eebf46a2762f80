#include "agent/agent_entry.h"

#include "agent/agent_state.h"
#include "agent/receive_thread.h"

namespace {

// The session ends before a worker runs: the stream goes back and the export
// returns at once.
void endWithoutWorker(IRAPIStream* stream) {
  if (stream != nullptr) stream->Release();
  InterlockedExchange(&LibraryState().running, 0);
}

// The worker's handle, or null when it could not be started.
HANDLE startReceiveThread(IRAPIStream* stream) {
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReceiveThread, stream, 0, &threadId);
  if (thread != nullptr) {
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    return thread;
  }
  MessageBoxW(nullptr, L"Could not create thread", L"WOW", MB_OK);
  OutputDebugStringW(L"ERROR: could not create ReceiveThread...\n");
  endWithoutWorker(stream);
  return nullptr;
}

// The session is over when its worker has ended, and the next one may begin
// at once. Should the platform's wait fail, the worker's flag still tells.
void waitForWorker(HANDLE worker) {
  if (worker == nullptr) return;
  if (WaitForSingleObject(worker, INFINITE) != WAIT_OBJECT_0) {
    while (LibraryState().running != 0) Sleep(SESSION_POLL_MS);
  }
  CloseHandle(worker);  // so that no session leaves a handle behind
}

}  // namespace

extern "C" BOOL PLATFORM_CALL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) GXOpenDisplay(nullptr, 0);
  if (reason == DLL_PROCESS_DETACH) GXCloseDisplay();
  return TRUE;
}

extern "C" HRESULT PLATFORM_CALL Tidewell(DWORD, BYTE*, DWORD* outputSize, BYTE** output,
                                          IRAPIStream* stream) {
  if (outputSize != nullptr) *outputSize = 0;
  if (output != nullptr) *output = nullptr;
  AgentState& state = LibraryState();
  // Claiming the flag and learning whether it was free is one step, so two
  // exports called at once cannot both start a session.
  if (InterlockedExchange(&state.running, 1) != 0) {
    OutputDebugStringW(L"ERROR: a session is already running...\n");
    if (stream != nullptr) stream->Release();
    return AGENT_E_BUSY;
  }
  SetUpAgentLibrary();
  if (state.panelProblem != nullptr) {
    // A panel the capture cannot read would be read outside its memory.
    OutputDebugStringW(state.panelProblem);
    endWithoutWorker(stream);
    return S_OK;
  }
  waitForWorker(startReceiveThread(stream));
  return S_OK;
}
