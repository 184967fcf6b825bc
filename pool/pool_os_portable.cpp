// The pool's operating-system layer on systems other than Windows: reserved
// std::threads (thread_reserve.h), a counting semaphore built from a mutex and
// a condition variable, a per-thread command queue registered under the
// thread's identifier before the thread starts, so that a post can never come
// before the queue, and reserved memory (memory_reserve.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "pool/look_before_sleeping.h"
#include "pool/memory_reserve.h"
#include "pool/pool_os.h"
#include "pool/thread_reserve.h"

namespace vox {

struct OsSemaphore {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<std::int32_t> count;  // changed under the mutex only
  std::int32_t maximum;
};

struct OsThread {
  ReservedRun* run;
};

namespace {

using pool_os_hooks::Creation;

// Error codes numbered as on Windows, so that statuses read the same everywhere.
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorTooManyPosts = 298;
constexpr std::uint32_t kErrorInvalidThreadId = 1444;

thread_local std::uint32_t t_last_error = 0;

// A pool hand-off is usually only microseconds away. Everything is still taken
// under the lock after looking, so a waiter never returns while a releaser
// holds the object.
constexpr auto kHandOffLooking = std::chrono::microseconds(50);
// A worker's next command is further: a frame's next pass, or the quit that
// reaches it only after every worker before it has stopped.
constexpr auto kCommandLooking = std::chrono::microseconds(250);

struct CommandQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::pair<std::uint32_t, std::intptr_t>> entries;
  std::atomic<std::size_t> size{0};  // entries.size(), changed under the mutex only
};

using Registry = std::unordered_map<std::uint32_t, std::shared_ptr<CommandQueue>>;

// The lock is never destroyed, since a queue may still be looked up while the
// process exits (std::mutex is constant-initialised and trivially destroyed).
// The map goes with the reserves when the module is unloaded, so that nothing
// it holds outlives the module's code; a later use makes it again.
std::mutex g_registry_mutex;
Registry* g_registry = nullptr;  // under g_registry_mutex

// The registry, made on first use; the caller holds g_registry_mutex.
Registry& QueueRegistry() {
  if (g_registry == nullptr) g_registry = new Registry;
  return *g_registry;
}

std::atomic<std::uint32_t> g_next_thread_id{1};

std::uint32_t NextThreadId() {
  std::uint32_t id = g_next_thread_id.fetch_add(1);
  while (id == 0) id = g_next_thread_id.fetch_add(1);
  return id;
}

void Unregister(std::uint32_t id) {
  std::lock_guard lock(g_registry_mutex);
  if (g_registry != nullptr) g_registry->erase(id);
}

std::shared_ptr<CommandQueue> FindQueue(std::uint32_t id) {
  std::lock_guard lock(g_registry_mutex);
  if (g_registry == nullptr) return nullptr;
  auto found = g_registry->find(id);
  return found == g_registry->end() ? nullptr : found->second;
}

// The calling thread's own queue; an outside thread that asks for one keeps it
// until it ends.
struct CurrentQueue {
  std::uint32_t id = 0;
  std::shared_ptr<CommandQueue> queue;
  ~CurrentQueue() {
    if (id != 0) Unregister(id);
  }
};
thread_local CurrentQueue t_current;

void Fail(std::uint32_t code) {
  t_last_error = code;
}

}  // namespace

SemaphoreHandle OsCreateSemaphore(std::int32_t initial, std::int32_t maximum) {
  if (pool_os_hooks::ShouldFail(Creation::kSemaphore)) {
    Fail(pool_os_hooks::FaultErrorCode());
    return nullptr;
  }
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    Fail(kErrorInvalidParameter);
    return nullptr;
  }
  auto* semaphore = new (std::nothrow) OsSemaphore;
  if (semaphore == nullptr) {
    Fail(kErrorNotEnoughMemory);
    return nullptr;
  }
  semaphore->count = initial;
  semaphore->maximum = maximum;
  pool_os_hooks::NoteCreated(Creation::kSemaphore);
  return semaphore;
}

bool OsReleaseSemaphore(SemaphoreHandle semaphore, std::int32_t count) {
  if (semaphore == nullptr || count <= 0) {
    Fail(semaphore == nullptr ? kErrorInvalidHandle : kErrorInvalidParameter);
    return false;
  }
  // Notified under the lock: a waiter may close the semaphore as soon as it
  // returns, so the releasing thread must be done with it by then.
  std::lock_guard lock(semaphore->mutex);
  if (count > semaphore->maximum - semaphore->count) {
    Fail(kErrorTooManyPosts);
    return false;
  }
  semaphore->count += count;
  semaphore->changed.notify_all();
  return true;
}

std::uint32_t OsWaitSemaphore(SemaphoreHandle semaphore, std::uint32_t timeout_ms) {
  if (semaphore == nullptr) {
    Fail(kErrorInvalidHandle);
    return kOsWaitFailed;
  }
  auto available = [semaphore] { return semaphore->count.load() > 0; };
  LookBeforeSleeping(available, kHandOffLooking);
  std::unique_lock lock(semaphore->mutex);
  if (timeout_ms == kOsInfinite) {
    semaphore->changed.wait(lock, available);
  } else if (!semaphore->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), available)) {
    return kOsWaitTimeout;
  }
  --semaphore->count;
  return kOsWaitSignalled;
}

ThreadHandle OsCreateThread(ThreadProc proc, void* arg, std::uint32_t* thread_id) {
  if (pool_os_hooks::ShouldFail(Creation::kThread)) {
    Fail(pool_os_hooks::FaultErrorCode());
    return nullptr;
  }
  if (proc == nullptr || thread_id == nullptr) {
    Fail(kErrorInvalidParameter);
    return nullptr;
  }
  const std::uint32_t id = NextThreadId();
  try {
    auto queue = std::make_shared<CommandQueue>();
    auto handle = std::make_unique<OsThread>();
    {
      std::lock_guard lock(g_registry_mutex);
      QueueRegistry().emplace(id, queue);
    }
    pool_os_hooks::NoteThreadStarted();
    try {
      handle->run = StartReserved([proc, arg, id, queue]() mutable {
        t_current.id = id;
        t_current.queue = std::move(queue);
        proc(arg);
        // Posts to an ended thread fail, as they do on Windows.
        Unregister(id);
        t_current.id = 0;
        t_current.queue.reset();
        pool_os_hooks::NoteThreadEnded();
      });
    } catch (...) {
      pool_os_hooks::NoteThreadEnded();
      throw;
    }
    *thread_id = id;
    pool_os_hooks::NoteCreated(Creation::kThread);
    return handle.release();
  } catch (const std::system_error& error) {
    Unregister(id);
    Fail(error.code().value() != 0 ? static_cast<std::uint32_t>(error.code().value())
                                   : kErrorNotEnoughMemory);
  } catch (const std::bad_alloc&) {
    Unregister(id);
    Fail(kErrorNotEnoughMemory);
  }
  return nullptr;
}

bool OsPostThreadCommand(std::uint32_t thread_id, std::uint32_t message, std::intptr_t command) {
  std::shared_ptr<CommandQueue> queue = FindQueue(thread_id);
  if (queue == nullptr) {
    Fail(kErrorInvalidThreadId);
    return false;
  }
  try {
    std::lock_guard lock(queue->mutex);
    queue->entries.emplace_back(message, command);
    queue->size = queue->entries.size();
  } catch (const std::bad_alloc&) {
    Fail(kErrorNotEnoughMemory);
    return false;
  }
  queue->arrived.notify_one();
  return true;
}

bool OsGetThreadCommand(std::uint32_t message, std::intptr_t* command) {
  CommandQueue* queue = t_current.queue.get();
  if (queue == nullptr || command == nullptr) {
    Fail(queue == nullptr ? kErrorInvalidThreadId : kErrorInvalidParameter);
    return false;
  }
  LookBeforeSleeping([queue] { return queue->size.load() != 0; }, kCommandLooking);
  std::unique_lock lock(queue->mutex);
  for (;;) {
    auto found = std::find_if(queue->entries.begin(), queue->entries.end(),
                              [message](const auto& entry) { return entry.first == message; });
    if (found != queue->entries.end()) {
      *command = found->second;
      queue->entries.erase(found);
      queue->size = queue->entries.size();
      return true;
    }
    queue->arrived.wait(lock);
  }
}

void OsEnsureThreadQueue(std::uint32_t /*message*/) {
  try {
    std::lock_guard lock(g_registry_mutex);
    // A queue kept across an unload is registered again in the new registry.
    if (t_current.queue != nullptr) {
      QueueRegistry().emplace(t_current.id, t_current.queue);
      return;
    }
    auto queue = std::make_shared<CommandQueue>();
    const std::uint32_t id = NextThreadId();
    QueueRegistry().emplace(id, queue);
    t_current.id = id;
    t_current.queue = std::move(queue);
  } catch (const std::bad_alloc&) {
    Fail(kErrorNotEnoughMemory);
  }
}

bool OsCloseHandle(ThreadHandle thread) {
  if (thread == nullptr) {
    Fail(kErrorInvalidHandle);
    return false;
  }
  // The pool closes a worker only after it has left its loop, so the wait is
  // short; it keeps the procedure from outliving its handle.
  CloseReserved(thread->run);
  delete thread;
  pool_os_hooks::NoteHandleClosed();
  return true;
}

bool OsCloseHandle(SemaphoreHandle semaphore) {
  if (semaphore == nullptr) {
    Fail(kErrorInvalidHandle);
    return false;
  }
  delete semaphore;
  pool_os_hooks::NoteHandleClosed();
  return true;
}

std::uint32_t OsLastError() {
  return t_last_error;
}

std::int32_t OsProcessorCount() {
  const std::int32_t forced = pool_os_hooks::ProcessorCountOverride();
  if (forced > 0) return forced;
  const unsigned reported = std::thread::hardware_concurrency();
  return static_cast<std::int32_t>(std::clamp(reported, 1u, 0x7FFFFFFFu));
}

void* OsAllocateFixed(std::size_t bytes) {
  if (pool_os_hooks::ShouldFail(Creation::kAllocation)) {
    Fail(pool_os_hooks::FaultErrorCode());
    return nullptr;
  }
  void* memory = TakeReservedMemory(bytes);
  if (memory == nullptr) {
    Fail(kErrorNotEnoughMemory);
    return nullptr;
  }
  pool_os_hooks::NoteCreated(Creation::kAllocation);
  return memory;
}

void OsFreeFixed(void* memory) {
  if (memory == nullptr) return;
  pool_os_hooks::NoteFreed();
  GiveBackReservedMemory(memory);
}

void OsReleaseReserves() {
  EndReservedThreads();
  FreeReservedMemory();
  std::lock_guard lock(g_registry_mutex);
  delete g_registry;
  g_registry = nullptr;
}

}  // namespace vox
