// Fault injection and live-object counts shared by both operating-system layers.
#include <atomic>

#include "pool/pool_os.h"

namespace vox {
namespace {

// Keeps the planned faults and the tallies of attempts, successes and live objects in separate
// atomics, so that any thread may create or close objects without a lock. A creation first asks
// ShouldFail, which counts the attempt, and calls NoteCreated only once it has succeeded. The
// closing, freeing and thread-end notes take the live counts down again. It compiles only with
// VOX_POOL_FAULTS defined, since the header declares the fault types only then.
std::atomic<std::int32_t> g_fail_semaphore_at{-1};
std::atomic<std::int32_t> g_fail_thread_at{-1};
std::atomic<std::int32_t> g_fail_allocation_at{-1};
std::atomic<std::uint32_t> g_error_code{8};
std::atomic<std::int32_t> g_processor_count{0};

// Attempts since the faults were set, failed ones included.
std::atomic<std::int32_t> g_semaphore_attempts{0};
std::atomic<std::int32_t> g_thread_attempts{0};
std::atomic<std::int32_t> g_allocation_attempts{0};

std::atomic<std::int32_t> g_semaphores_created{0};
std::atomic<std::int32_t> g_threads_created{0};
std::atomic<std::int32_t> g_allocations_made{0};
std::atomic<std::int32_t> g_live_threads{0};
std::atomic<std::int32_t> g_open_handles{0};
std::atomic<std::int32_t> g_live_allocations{0};

}  // namespace

// Call this while nothing is being created, because the fields are stored one by one. The live
// counts are left alone: objects made earlier are still alive and will be noted when they go.
void SetPoolOsFaults(const PoolOsFaults& faults) {
  g_fail_semaphore_at = faults.fail_semaphore_at;
  g_fail_thread_at = faults.fail_thread_at;
  g_fail_allocation_at = faults.fail_allocation_at;
  g_error_code = faults.error_code;
  g_processor_count = faults.processor_count;
  g_semaphore_attempts = 0;
  g_thread_attempts = 0;
  g_allocation_attempts = 0;
  g_semaphores_created = 0;
  g_threads_created = 0;
  g_allocations_made = 0;
}

PoolOsCounts GetPoolOsCounts() {
  return PoolOsCounts{g_semaphores_created.load(), g_threads_created.load(),
                      g_allocations_made.load(),   g_live_threads.load(),
                      g_open_handles.load(),       g_live_allocations.load()};
}

namespace pool_os_hooks {

// fetch_add returns the count before this attempt, which makes the index zero-based: with
// fail_thread_at = 2, attempts 0 and 1 pass, the third fails and later ones pass again.
bool ShouldFail(Creation kind) {
  switch (kind) {
    case Creation::kSemaphore:
      return g_semaphore_attempts.fetch_add(1) == g_fail_semaphore_at.load();
    case Creation::kThread:
      return g_thread_attempts.fetch_add(1) == g_fail_thread_at.load();
    case Creation::kAllocation:
      return g_allocation_attempts.fetch_add(1) == g_fail_allocation_at.load();
  }
  return false;
}

std::uint32_t FaultErrorCode() {
  return g_error_code.load();
}

std::int32_t ProcessorCountOverride() {
  return g_processor_count.load();
}

void NoteCreated(Creation kind) {
  switch (kind) {
    case Creation::kSemaphore:
      ++g_semaphores_created;
      // Semaphores and threads share this count because NoteHandleClosed does not say which kind
      // was closed.
      ++g_open_handles;
      break;
    case Creation::kThread:
      ++g_threads_created;
      ++g_open_handles;
      break;
    case Creation::kAllocation:
      ++g_allocations_made;
      ++g_live_allocations;
      break;
  }
}

void NoteHandleClosed() {
  --g_open_handles;
}
void NoteFreed() {
  --g_live_allocations;
}
// Counted apart from the handles, since a thread's procedure may return before its handle is
// closed.
void NoteThreadStarted() {
  ++g_live_threads;
}
void NoteThreadEnded() {
  --g_live_threads;
}

}  // namespace pool_os_hooks
}  // namespace vox
