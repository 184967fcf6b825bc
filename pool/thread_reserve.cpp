// Reserved threads: one lock over the waiting list and every run's state.
#include "pool/thread_reserve.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pool/look_before_sleeping.h"

namespace vox {

struct ReservedThread;

class ReservedRun {
 public:
  std::function<void()> body;
  ReservedThread* thread = nullptr;
  bool returned = false;  // the body has returned
  bool closed = false;    // closed from its own thread: given back as it returns
};

struct ReservedThread {
  std::thread thread;
  ReservedRun* run = nullptr;         // set under the lock
  std::atomic<bool> has_run{false};   // the same, for looking without the lock
};

namespace {

// A pool is started one worker after another: when a waiting thread is taken,
// the others look for their own run this long before sleeping again, so that
// each worker of the start is only a hand-off away instead of a wake-up.
constexpr auto kStartLooking = std::chrono::microseconds(500);
// More waiting threads than a pool ever has workers are let go.
constexpr std::size_t kMostWaiting = 32;

struct Reserve {
  std::mutex mutex;
  std::condition_variable changed;  // a run for a waiting thread, a start, or the end
  std::condition_variable returned;  // a body has returned
  std::vector<ReservedThread*> waiting;
  std::vector<ReservedThread*> threads;  // every thread alive
  std::uint64_t starts = 0;              // waiting threads taken so far
  bool ending = false;
};

// Never destroyed: a thread still running a body when the process exits
// reaches it after every static is gone.
Reserve& TheReserve() {
  static auto* reserve = new Reserve;
  return *reserve;
}

void Forget(Reserve& reserve, ReservedThread* thread) {
  auto& all = reserve.threads;
  all.erase(std::remove(all.begin(), all.end(), thread), all.end());
}

void ThreadMain(ReservedThread* self) {
  Reserve& reserve = TheReserve();
  std::unique_lock lock(reserve.mutex);
  std::uint64_t seen = reserve.starts;
  for (;;) {
    reserve.changed.wait(lock, [&] {
      return self->run != nullptr || reserve.ending || reserve.starts != seen;
    });
    if (self->run == nullptr) {
      if (reserve.ending) break;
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
    if (run->closed) {
      delete run;
    } else {
      run->returned = true;
      reserve.returned.notify_all();
    }
    if (reserve.ending || reserve.waiting.size() >= kMostWaiting) break;
    reserve.waiting.push_back(self);
    seen = reserve.starts;
  }
  // Ending now: whoever joins it (the unload) has already let it go; otherwise
  // nobody will, and it is detached.
  if (self->thread.joinable() && !reserve.ending) {
    Forget(reserve, self);
    self->thread.detach();
    lock.unlock();
    delete self;
  }
}

// Ends the waiting threads as the module unloads or the process exits, while
// their code is still there to run; threads still running a body end by
// themselves when it returns.
struct ReserveEnd {
  ~ReserveEnd() {
    Reserve& reserve = TheReserve();
    std::vector<ReservedThread*> waiting;
    {
      std::lock_guard lock(reserve.mutex);
      reserve.ending = true;
      waiting.swap(reserve.waiting);
      for (ReservedThread* thread : waiting) Forget(reserve, thread);
    }
    reserve.changed.notify_all();
    for (ReservedThread* thread : waiting) {
      thread->thread.join();
      delete thread;
    }
  }
};
ReserveEnd g_reserve_end;

}  // namespace

ReservedRun* StartReserved(std::function<void()> body) {
  Reserve& reserve = TheReserve();
  auto* run = new ReservedRun;
  run->body = std::move(body);
  {
    std::lock_guard lock(reserve.mutex);
    if (!reserve.waiting.empty() && !reserve.ending) {
      ReservedThread* thread = reserve.waiting.back();
      reserve.waiting.pop_back();
      run->thread = thread;
      thread->run = run;
      thread->has_run = true;
      ++reserve.starts;
    }
  }
  if (run->thread != nullptr) {
    reserve.changed.notify_all();
    return run;
  }
  auto* thread = new ReservedThread;
  thread->run = run;
  thread->has_run = true;
  run->thread = thread;
  try {
    std::lock_guard lock(reserve.mutex);
    reserve.threads.push_back(thread);
    thread->thread = std::thread(ThreadMain, thread);
  } catch (...) {
    std::lock_guard lock(reserve.mutex);
    Forget(reserve, thread);
    delete thread;
    delete run;
    throw;
  }
  return run;
}

void CloseReserved(ReservedRun* run) {
  Reserve& reserve = TheReserve();
  std::unique_lock lock(reserve.mutex);
  if (!run->returned && run->thread->thread.get_id() == std::this_thread::get_id()) {
    run->closed = true;
    return;
  }
  reserve.returned.wait(lock, [run] { return run->returned; });
  lock.unlock();
  delete run;
}

}  // namespace vox
