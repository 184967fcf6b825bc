// The pool's operating-system layer on Windows: kernel threads, semaphores,
// thread message queues and fixed global memory.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <new>

#include "pool/pool_os.h"

namespace vox {
namespace {

using pool_os_hooks::Creation;

// Carries both values through the single pointer CreateThread passes on. It lives on the heap
// because OsCreateThread can return before the new thread has read it; once CreateThread succeeds,
// the thread owns it.
struct ThreadStart {
  ThreadProc proc;
  void* arg;
};

// Copies the start block and frees it before calling proc, so nothing stays allocated while the
// procedure runs. The procedure's result becomes the thread's exit code.
DWORD WINAPI ThreadEntry(LPVOID parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  const DWORD result = start.proc(start.arg);
  pool_os_hooks::NoteThreadEnded();
  return result;
}

// Both handle kinds are kernel handles under their opaque names.
HANDLE Kernel(ThreadHandle thread) {
  return thread;
}
HANDLE Kernel(SemaphoreHandle semaphore) {
  return semaphore;
}

}  // namespace

SemaphoreHandle OsCreateSemaphore(std::int32_t initial, std::int32_t maximum) {
  if (pool_os_hooks::ShouldFail(Creation::kSemaphore)) {
    // A forced failure leaves an error code just as a real one does, so PoolCreate can read it
    // through OsLastError.
    SetLastError(pool_os_hooks::FaultErrorCode());
    return nullptr;
  }
  HANDLE semaphore = CreateSemaphoreA(nullptr, initial, maximum, nullptr);
  if (semaphore == nullptr) return nullptr;
  pool_os_hooks::NoteCreated(Creation::kSemaphore);
  return static_cast<SemaphoreHandle>(semaphore);
}

bool OsReleaseSemaphore(SemaphoreHandle semaphore, std::int32_t count) {
  return ReleaseSemaphore(Kernel(semaphore), count, nullptr) != FALSE;
}

// Returns the raw wait code; WaitWorker sorts it into its own results, with WAIT_FAILED falling to
// its default of 1.
std::uint32_t OsWaitSemaphore(SemaphoreHandle semaphore, std::uint32_t timeout_ms) {
  return WaitForSingleObject(Kernel(semaphore), timeout_ms);
}

ThreadHandle OsCreateThread(ThreadProc proc, void* arg, std::uint32_t* thread_id) {
  if (pool_os_hooks::ShouldFail(Creation::kThread)) {
    SetLastError(pool_os_hooks::FaultErrorCode());
    return nullptr;
  }
  auto* start = new (std::nothrow) ThreadStart{proc, arg};
  if (start == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Noted before CreateThread because the new thread may run and note its end before that call
  // returns.
  pool_os_hooks::NoteThreadStarted();
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ThreadEntry, start, 0, &id);
  if (thread == nullptr) {
    // Saved first, since the hook and the delete may overwrite the thread's last error.
    const DWORD error = GetLastError();
    pool_os_hooks::NoteThreadEnded();
    delete start;
    SetLastError(error);
    return nullptr;
  }
  *thread_id = id;
  pool_os_hooks::NoteCreated(Creation::kThread);
  return static_cast<ThreadHandle>(thread);
}

// The command travels in lParam. Posting fails while the target thread has no message queue.
bool OsPostThreadCommand(std::uint32_t thread_id, std::uint32_t message, std::intptr_t command) {
  return PostThreadMessageA(thread_id, message, 0, command) != FALSE;
}

// Blocks until a message arrives; on failure *command is left unchanged.
bool OsGetThreadCommand(std::uint32_t message, std::intptr_t* command) {
  MSG fetched;
  // 0 is a quit message and -1 a failure; neither carries a command.
  if (GetMessageA(&fetched, nullptr, message, message) <= 0) return false;
  *command = fetched.lParam;
  return true;
}

// Peeking makes the system create the calling thread's queue, and PM_NOREMOVE leaves a command
// already posted in place.
void OsEnsureThreadQueue(std::uint32_t message) {
  MSG ignored;
  PeekMessageA(&ignored, nullptr, message, message, PM_NOREMOVE);
}

bool OsCloseHandle(ThreadHandle thread) {
  if (CloseHandle(Kernel(thread)) == FALSE) return false;
  pool_os_hooks::NoteHandleClosed();
  return true;
}

bool OsCloseHandle(SemaphoreHandle semaphore) {
  if (CloseHandle(Kernel(semaphore)) == FALSE) return false;
  pool_os_hooks::NoteHandleClosed();
  return true;
}

std::uint32_t OsLastError() {
  return GetLastError();
}

std::int32_t OsProcessorCount() {
  const std::int32_t forced = pool_os_hooks::ProcessorCountOverride();
  if (forced > 0) return forced;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Never below 1, because PoolCreate refuses a smaller count.
  return info.dwNumberOfProcessors > 0 ? static_cast<std::int32_t>(info.dwNumberOfProcessors) : 1;
}

void* OsAllocateFixed(std::size_t bytes) {
  if (pool_os_hooks::ShouldFail(Creation::kAllocation)) {
    SetLastError(pool_os_hooks::FaultErrorCode());
    return nullptr;
  }
  // With GMEM_FIXED the returned handle is the address itself, so no lock is needed and
  // OsFreeFixed can pass the same pointer to GlobalFree.
  void* memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
  if (memory == nullptr) return nullptr;
  pool_os_hooks::NoteCreated(Creation::kAllocation);
  return memory;
}

void OsFreeFixed(void* memory) {
  if (memory == nullptr) return;
  pool_os_hooks::NoteFreed();
  GlobalFree(memory);
}

// Every thread ends with its pool and every block is freed at once: nothing is kept.
void OsReleaseReserves() {}

}  // namespace vox
