/*
 * Carries out the agent's memory, thread, wait and message calls with pthreads and the host's C
 * and C++ libraries. Blocks and threads are entered in one set of books under a single mutex, and
 * the calls that release them act only on what is still entered there. A thread's record is shared
 * by its open handle and the running thread and is deleted when both have let go. Waiters sleep on
 * one condition variable that belongs to the same mutex. Notes are written with the books
 * unlocked, so the log's lock is not taken inside theirs.
 */
#include "handheld/core_services.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "agent/ce_platform.h"
#include "handheld/host_context.h"
#include "rapi/rapi_wire.h"

namespace {

constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr int IDOK = 1;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// The record's address is the HANDLE the agent receives. Once the thread runs, the fields are read
// and changed only with the books locked.
struct ThreadRecord {
  uint32_t id = 0;
  int references = 2;  // the handle, and the running thread
  bool ended = false;
};

// Takes three values through pthread_create's single pointer. The new thread frees it; if no
// thread started, CreateThread does.
struct ThreadStart {
  ThreadRecord* record;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

// Every block and handle the agent holds, so that double frees and leaks
// show instead of corrupting the host.
struct Books {
  std::mutex mutex;
  std::unordered_map<void*, size_t> virtualBlocks;
  // Sum of the sizes in virtualBlocks, as asked for; the two must change together.
  uint64_t virtualBytes = 0;
  std::unordered_set<void*> localBlocks;
  // Being in this set is what makes a handle valid, so a pointer from the agent is looked up here
  // before it is dereferenced.
  std::unordered_set<ThreadRecord*> threadHandles;
  std::condition_variable threadEnded;
  uint32_t liveThreads = 0;
  uint32_t threadsCreated = 0;
  // A failed pthread_create uses up its number too.
  uint32_t nextThreadId = 1;
};

// Never destroyed, so a detached thread that is still running while the process exits finds a
// usable mutex.
Books& books() {
  static Books* state = new Books();
  return *state;
}

// Called with the books locked.
void dropReference(ThreadRecord* record) {
  // The count starts at 2, so whichever comes second, CloseHandle or the end of the thread,
  // deletes the record.
  if (--record->references == 0) delete record;
}

void* runThread(void* argument) {
  // Copied and freed before the routine runs, since the routine may go on for as long as the
  // process does.
  const ThreadStart start = *static_cast<ThreadStart*>(argument);
  delete static_cast<ThreadStart*>(argument);
  start.routine(start.parameter);
  Books& state = books();
  // Locked only after the routine has returned, so that the routine can itself call the services
  // that take this mutex.
  std::lock_guard<std::mutex> lock(state.mutex);
  --state.liveThreads;
  start.record->ended = true;
  // Waiters for different threads share this condition variable, so all are woken and each checks
  // its own record.
  state.threadEnded.notify_all();
  dropReference(start.record);
  return nullptr;
}

// For one log line: line breaks and quotes shown escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      // Backslashes are escaped as well, so that a backslash followed by n in the text shows as
      // two backslashes and an n, distinct from a line feed.
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string hex(uint32_t value) {
  // The longest result, "0xFFFFFFFF", takes 10 characters and a terminator.
  char text[16];
  std::snprintf(text, sizeof(text), "0x%X", value);
  return text;
}

}  // namespace

CoreServiceCounts CoreServiceCountsNow() {
  Books& state = books();
  // One lock over all the reads, so the counts belong to the same moment.
  std::lock_guard<std::mutex> lock(state.mutex);
  CoreServiceCounts counts;
  counts.virtualBlocks = static_cast<uint32_t>(state.virtualBlocks.size());
  counts.virtualBytes = state.virtualBytes;
  counts.localBlocks = static_cast<uint32_t>(state.localBlocks.size());
  counts.liveThreads = state.liveThreads;
  counts.threadsCreated = state.threadsCreated;
  counts.openThreadHandles = static_cast<uint32_t>(state.threadHandles.size());
  return counts;
}

std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const wchar_t* p = text; *p != 0; ++p) {
    const uint32_t codePoint = static_cast<uint32_t>(*p);
    // Each surrogate is replaced by itself, so the pair 0xD83D 0xDE00 gives two U+FFFD, not one
    // joined character.
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (surrogate || !AppendUtf8(codePoint, &out)) AppendUtf8(0xFFFD, &out);
  }
  return out;
}

extern "C" {

LPVOID VirtualAlloc(LPVOID address, DWORD size, DWORD allocationType, DWORD protect) {
  // The agent asks for fresh committed read/write memory only; reserving,
  // placing at an address and other protections are not offered.
  if (address != nullptr || (allocationType & MEM_COMMIT) == 0 || protect != PAGE_READWRITE ||
      size == 0) {
    HostNote("VirtualAlloc refused: address=" + std::to_string(reinterpret_cast<uintptr_t>(address)) +
             " size=" + std::to_string(size) + " type=" + hex(allocationType) +
             " protect=" + hex(protect));
    return nullptr;
  }
  // calloc rather than whole pages, so that a sanitizer build sees an
  // overrun past the size asked for.
  void* block = std::calloc(size, 1);
  if (block == nullptr) return nullptr;
  Books& state = books();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.virtualBlocks[block] = size;
  state.virtualBytes += size;
  return block;
}

BOOL VirtualFree(LPVOID address, DWORD size, DWORD freeType) {
  Books& state = books();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto found = state.virtualBlocks.find(address);
    // A call in the wrong form leaves the block entered and usable, so a later call in the right
    // form can still release it.
    if (found != state.virtualBlocks.end() && size == 0 && freeType == MEM_RELEASE) {
      state.virtualBytes -= found->second;
      // The entry goes before the memory does: once freed, the address may be handed out again and
      // entered anew.
      state.virtualBlocks.erase(found);
      std::free(address);
      return TRUE;
    }
  }
  HostNote("VirtualFree refused: address=" + std::to_string(reinterpret_cast<uintptr_t>(address)) +
           " size=" + std::to_string(size) + " type=" + hex(freeType));
  return FALSE;
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
  // LMEM_ZEROINIT is masked out because it makes no difference here: calloc zeroes the block
  // either way.
  if ((flags & ~LMEM_ZEROINIT) != LMEM_FIXED) {
    HostNote("LocalAlloc refused: flags=" + hex(flags) + " (only fixed memory is offered)");
    return nullptr;
  }
  // calloc may return null for zero bytes, which would look like a failure, so an empty request
  // gets one byte.
  void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (block == nullptr) return nullptr;
  Books& state = books();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.localBlocks.insert(block);
  return block;
}

HLOCAL LocalFree(HLOCAL memory) {
  if (memory == nullptr) return nullptr;
  Books& state = books();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Lookup and removal are one step, so of two threads freeing the same block only one gets 1
    // here and calls free. Success returns null, refusal the pointer itself.
    if (state.localBlocks.erase(memory) == 1) {
      std::free(memory);
      return nullptr;
    }
  }
  HostNote("LocalFree refused: not a live block");
  return memory;
}

HANDLE CreateThread(LPVOID, DWORD stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId) {
  if (start == nullptr || creationFlags != 0) {
    HostNote("CreateThread refused: flags=" + hex(creationFlags));
    return nullptr;
  }
  Books& state = books();
  auto* record = new ThreadRecord();
  auto* startInfo = new ThreadStart{record, start, parameter};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Nobody joins these threads; waiting goes through the books, and a detached thread's resources
  // are released when it ends.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) {
    // pthread_attr_setstacksize rejects anything below the minimum: where that is 16384, a request
    // for 4096 gets 16384. A size of 0 keeps the default.
    const size_t wanted = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
    pthread_attr_setstacksize(&attributes, wanted);
  }
  // Held across pthread_create until the thread is entered. A routine that returns at once then
  // blocks in runThread, so liveThreads is raised before it is lowered.
  std::unique_lock<std::mutex> lock(state.mutex);
  record->id = state.nextThreadId++;
  pthread_t thread;
  const int failed = pthread_create(&thread, &attributes, runThread, startInfo);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    lock.unlock();
    // No thread took these over, so they are still owned here.
    delete startInfo;
    delete record;
    HostNote("CreateThread failed: error " + std::to_string(failed));
    return nullptr;
  }
  ++state.liveThreads;
  ++state.threadsCreated;
  state.threadHandles.insert(record);
  if (threadId != nullptr) *threadId = record->id;
  const uint32_t id = record->id;
  lock.unlock();
  HostNote("CreateThread id=" + std::to_string(id));
  return record;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  Books& state = books();
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto found = state.threadHandles.find(static_cast<ThreadRecord*>(thread));
    if (found == state.threadHandles.end()) return FALSE;
    id = (*found)->id;
  }
  // Priorities are left to the host's scheduler; they are only noted.
  HostNote("SetThreadPriority id=" + std::to_string(id) + " priority=" + std::to_string(priority));
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  Books& state = books();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto* record = static_cast<ThreadRecord*>(handle);
  // Removing the entry uses up the handle, so closing it twice returns FALSE. A running thread
  // carries on with its own reference.
  if (state.threadHandles.erase(record) == 0) return FALSE;
  dropReference(record);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Books& state = books();
  auto* record = static_cast<ThreadRecord*>(handle);
  std::unique_lock<std::mutex> lock(state.mutex);
  // The record lives while its handle is open; a handle closed meanwhile fails the wait.
  const auto over = [&] { return state.threadHandles.count(record) == 0 || record->ended; };
  if (milliseconds == INFINITE) {
    state.threadEnded.wait(lock, over);
  } else {
    // With 0 milliseconds this is a poll: the condition is checked and a running thread gives
    // WAIT_TIMEOUT.
    state.threadEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), over);
  }
  // Checked again before the record is read, since the wait also ends when the handle is gone and
  // the record may be deleted by then.
  if (state.threadHandles.count(record) == 0) return WAIT_FAILED;
  return record->ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// Returns the value that was there before.
LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    // A zero sleep still offers the processor to other threads.
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  // Written as it comes, without the "[host] " mark or an added line feed, so the agent supplies
  // its own line ends.
  LogFileWrite(&Host().debugLog, WideToUtf8(text));
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  // Nobody is there to press a button: the box is noted and answered at once.
  HostNote("MessageBoxW caption=" + quoted(WideToUtf8(caption)) + " text=" +
           quoted(WideToUtf8(text)) + " type=" + hex(type));
  return IDOK;
}

}  // extern "C"
