// The operating-system services under the worker pool: threads, counting
// semaphores, per-thread command queues and fixed memory. One implementation per
// platform; the pool's protocol above it is the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vox {

// Opaque handles; both kinds are given back through OsCloseHandle.
struct OsThread;
struct OsSemaphore;
using ThreadHandle = OsThread*;
using SemaphoreHandle = OsSemaphore*;

using ThreadProc = std::uint32_t (*)(void* arg);

// Wait results, numbered as Windows numbers them so that callers can map them
// the same way on every system.
inline constexpr std::uint32_t kOsWaitSignalled = 0x0;
inline constexpr std::uint32_t kOsWaitAbandoned = 0x80;
inline constexpr std::uint32_t kOsWaitTimeout = 0x102;
inline constexpr std::uint32_t kOsWaitFailed = 0xFFFFFFFFu;
inline constexpr std::uint32_t kOsInfinite = 0xFFFFFFFFu;

// Null on failure; OsLastError then holds the reason.
SemaphoreHandle OsCreateSemaphore(std::int32_t initial, std::int32_t maximum);
// Fails when the count would pass the maximum.
bool OsReleaseSemaphore(SemaphoreHandle semaphore, std::int32_t count);
// Takes one unit, waiting at most timeout_ms (kOsInfinite: no limit).
std::uint32_t OsWaitSemaphore(SemaphoreHandle semaphore, std::uint32_t timeout_ms);

// Starts proc(arg) at once and writes the new thread's identifier, to which
// commands are posted. Posts are certain to arrive only once the thread has
// called OsEnsureThreadQueue (the portable layer makes the queue even earlier).
ThreadHandle OsCreateThread(ThreadProc proc, void* arg, std::uint32_t* thread_id);

// Appends (message, command) to the thread's first-in-first-out queue; fails when
// the thread has no queue (never started, or ended).
bool OsPostThreadCommand(std::uint32_t thread_id, std::uint32_t message, std::intptr_t command);
// Blocks until the calling thread's queue holds a `message` and takes the first.
bool OsGetThreadCommand(std::uint32_t message, std::intptr_t* command);
// Makes sure the calling thread has a queue, without taking anything off it.
void OsEnsureThreadQueue(std::uint32_t message);

// Closing a thread handle does not stop the thread.
bool OsCloseHandle(ThreadHandle thread);
bool OsCloseHandle(SemaphoreHandle semaphore);

// The calling thread's error code of its last failed call.
std::uint32_t OsLastError();
// At least 1.
std::int32_t OsProcessorCount();

// Zero-filled memory that never moves; null on failure.
void* OsAllocateFixed(std::size_t bytes);
void OsFreeFixed(void* memory);

// Gives back what the layer keeps from one pool for the next (waiting threads,
// memory, the table of thread queues) and returns once every such thread has
// ended. No pool may exist.
void OsReleaseReserves();

// ---- test hooks ---------------------------------------------------------------
// Builds that test the pool (VOX_POOL_FAULTS) let tests fail the n-th creation
// (0-based, counted from SetPoolOsFaults; -1 never) and see what is still
// alive. The shipped modules are built without them: there the hooks below
// are empty and hold no state.
namespace pool_os_hooks {
enum class Creation { kSemaphore, kThread, kAllocation };
}  // namespace pool_os_hooks

#ifdef VOX_POOL_FAULTS

struct PoolOsFaults {
  std::int32_t fail_semaphore_at = -1;
  std::int32_t fail_thread_at = -1;
  std::int32_t fail_allocation_at = -1;
  std::uint32_t error_code = 8;      // reported by a failed creation; 0 is allowed
  std::int32_t processor_count = 0;  // 0: the system's
};

struct PoolOsCounts {
  // Successful creations since SetPoolOsFaults.
  std::int32_t semaphores_created;
  std::int32_t threads_created;
  std::int32_t allocations_made;
  // Alive now: threads whose procedure has not returned, handles not closed,
  // allocations not freed.
  std::int32_t live_threads;
  std::int32_t open_handles;
  std::int32_t live_allocations;
};

// Installs the faults and restarts the creation counts.
void SetPoolOsFaults(const PoolOsFaults& faults);
PoolOsCounts GetPoolOsCounts();

// Used by the implementations only.
namespace pool_os_hooks {
// Counts one attempt; true when this one is to fail (the caller then reports
// FaultErrorCode()).
bool ShouldFail(Creation kind);
std::uint32_t FaultErrorCode();
std::int32_t ProcessorCountOverride();
void NoteCreated(Creation kind);
void NoteHandleClosed();
void NoteFreed();
void NoteThreadStarted();
void NoteThreadEnded();
}  // namespace pool_os_hooks

#else

namespace pool_os_hooks {
constexpr bool ShouldFail(Creation) {
  return false;
}
constexpr std::uint32_t FaultErrorCode() {
  return 0;
}
constexpr std::int32_t ProcessorCountOverride() {
  return 0;
}
constexpr void NoteCreated(Creation) {}
constexpr void NoteHandleClosed() {}
constexpr void NoteFreed() {}
constexpr void NoteThreadStarted() {}
constexpr void NoteThreadEnded() {}
}  // namespace pool_os_hooks

#endif

}  // namespace vox
