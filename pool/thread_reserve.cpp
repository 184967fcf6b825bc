// Reserved threads: one lock over the waiting list and every run's state.
#include "pool/thread_reserve.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "pool/look_before_sleeping.h"

namespace vox {

class ReservedRun {
 public:
  std::function<void()> body;
  std::thread::id runner;             // the thread running the body
  std::atomic<bool> returned{false};  // the body has returned; set under the lock
  bool closed = false;                // closed from its own thread: given back as it returns
};

struct ReservedThread {
  std::thread thread;
  ReservedRun* run = nullptr;        // set under the lock
  std::atomic<bool> has_run{false};  // the same, for looking without the lock
  bool dismissed = false;            // set under the lock: end instead of waiting
};

namespace {

// A pool is started one worker after another: when a waiting thread is taken,
// the others look for their own run this long before sleeping again, so that
// each worker of the start is only a hand-off away instead of a wake-up.
constexpr auto kStartLooking = std::chrono::microseconds(500);
// A body about to return is only a hand-off away.
constexpr auto kReturnLooking = std::chrono::microseconds(50);
// More waiting threads than a pool ever has workers are let go.
constexpr std::size_t kMostWaiting = 32;

struct Reserve {
  std::mutex mutex;
  std::condition_variable changed;   // a run for a waiting thread, a start, or the end
  std::condition_variable returned;  // a body has returned
  std::vector<ReservedThread*> waiting;
  std::vector<ReservedThread*> leaving;  // one too many: ended, still to be joined
  std::int32_t running = 0;              // bodies not yet returned
  std::uint64_t starts = 0;              // waiting threads taken so far
  bool ending = false;
};

// Made on first use; given back at the end unless a body is still running then.
Reserve* g_reserve = nullptr;
std::atomic<bool> g_ended{false};

void PrepareFork();
void ParentAfterFork();
void ChildAfterFork();

Reserve& TheReserve() {
  static Reserve* const reserve = [] {
    g_reserve = new Reserve;
    pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);
    return g_reserve;
  }();
  return *reserve;
}

// A forked child has only the thread that forked: the waiting threads are not
// there to take a run, so the child starts from an empty reserve.
// (After the end there is no reserve left to mend.)
void PrepareFork() {
  if (g_reserve != nullptr) g_reserve->mutex.lock();
}
void ParentAfterFork() {
  if (g_reserve != nullptr) g_reserve->mutex.unlock();
}
void ChildAfterFork() {
  if (g_reserve == nullptr) return;
  g_reserve->waiting.clear();
  g_reserve->leaving.clear();
  g_reserve->running = 0;
  g_reserve->mutex.unlock();
}

// A thread that nobody will join: one that was running a body when the
// reserve ended.
void LetGo(std::unique_lock<std::mutex>& lock, ReservedThread* self) {
  self->thread.detach();
  lock.unlock();
  delete self;
}

void ThreadMain(ReservedThread* self) {
  Reserve& reserve = TheReserve();
  std::unique_lock lock(reserve.mutex);
  std::uint64_t seen = reserve.starts;
  for (;;) {
    reserve.changed.wait(lock, [&] {
      return self->run != nullptr || self->dismissed || reserve.ending || reserve.starts != seen;
    });
    if (self->run == nullptr) {
      if (reserve.ending || self->dismissed) return;  // joined by whoever ended it
      seen = reserve.starts;
      lock.unlock();
      LookBeforeSleeping([self] { return self->has_run.load(); }, kStartLooking);
      lock.lock();
      continue;
    }
    ReservedRun* run = self->run;
    lock.unlock();
    run->body();
    lock.lock();
    self->run = nullptr;
    self->has_run = false;
    --reserve.running;
    if (run->closed) {
      delete run;
    } else {
      run->returned = true;
    }
    reserve.returned.notify_all();
    if (reserve.ending) {
      LetGo(lock, self);
      return;
    }
    if (reserve.waiting.size() >= kMostWaiting) {
      reserve.leaving.push_back(self);
      return;
    }
    reserve.waiting.push_back(self);
    seen = reserve.starts;
  }
}

void JoinAll(const std::vector<ReservedThread*>& threads) {
  for (ReservedThread* thread : threads) {
    thread->thread.join();
    delete thread;
  }
}

// Joins the threads that ended for being one too many.
void JoinLeaving(Reserve& reserve) {
  std::vector<ReservedThread*> leaving;
  {
    std::lock_guard lock(reserve.mutex);
    leaving.swap(reserve.leaving);
  }
  JoinAll(leaving);
}

// Ends the waiting threads as the module unloads or the process exits, while
// their code is still there to run.
struct ReserveEnd {
  ~ReserveEnd() {
    g_ended = true;
    if (g_reserve == nullptr) return;
    Reserve& reserve = *g_reserve;
    std::vector<ReservedThread*> waiting;
    {
      std::lock_guard lock(reserve.mutex);
      reserve.ending = true;
      waiting.swap(reserve.waiting);
      waiting.insert(waiting.end(), reserve.leaving.begin(), reserve.leaving.end());
      reserve.leaving.clear();
    }
    reserve.changed.notify_all();
    JoinAll(waiting);
    std::unique_lock lock(reserve.mutex);
    if (reserve.running == 0) {
      lock.unlock();
      delete g_reserve;
      g_reserve = nullptr;
    }
  }
};
ReserveEnd g_reserve_end;

}  // namespace

ReservedRun* StartReserved(std::function<void()> body) {
  // After the end no thread can be had: the caller works without one.
  if (g_ended.load()) throw std::system_error(std::make_error_code(std::errc::not_supported));
  Reserve& reserve = TheReserve();
  JoinLeaving(reserve);
  auto* run = new ReservedRun;
  run->body = std::move(body);
  std::unique_lock lock(reserve.mutex);
  ++reserve.running;
  if (!reserve.waiting.empty()) {
    ReservedThread* thread = reserve.waiting.back();
    reserve.waiting.pop_back();
    run->runner = thread->thread.get_id();
    thread->run = run;
    thread->has_run = true;
    ++reserve.starts;
    lock.unlock();
    reserve.changed.notify_all();
    return run;
  }
  auto* thread = new ReservedThread;
  thread->run = run;
  thread->has_run = true;
  try {
    // Under the lock: the thread reads its own handle only after taking it.
    thread->thread = std::thread(ThreadMain, thread);
    run->runner = thread->thread.get_id();
  } catch (...) {
    --reserve.running;
    lock.unlock();
    delete thread;
    delete run;
    throw;
  }
  return run;
}

void CloseReserved(ReservedRun* run) {
  Reserve& reserve = TheReserve();
  if (run->runner == std::this_thread::get_id()) {
    std::lock_guard lock(reserve.mutex);
    run->closed = true;
    return;
  }
  // A pool closes each worker right after telling it to quit.
  LookBeforeSleeping([run] { return run->returned.load(); }, kReturnLooking);
  std::unique_lock lock(reserve.mutex);
  reserve.returned.wait(lock, [run] { return run->returned.load(); });
  lock.unlock();
  delete run;
}

void EndReservedThreads() {
  if (g_ended.load()) return;
  Reserve& reserve = TheReserve();
  std::vector<ReservedThread*> ending;
  {
    std::unique_lock lock(reserve.mutex);
    reserve.returned.wait(lock, [&] { return reserve.running == 0; });
    ending.swap(reserve.waiting);
    for (ReservedThread* thread : ending) thread->dismissed = true;
    ending.insert(ending.end(), reserve.leaving.begin(), reserve.leaving.end());
    reserve.leaving.clear();
  }
  reserve.changed.notify_all();
  JoinAll(ending);
}

}  // namespace vox
