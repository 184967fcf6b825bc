// Row loop over threads: oneTBB when the build found it, std::thread otherwise.
#include "image/parallel_rows.h"

#include <algorithm>

#if VOX_HAVE_TBB
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#else
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace vox::image {

#if VOX_HAVE_TBB

// Made in place: the limit lasts exactly as long as its control.
struct ThreadLimit::Control {
  // The library needs a limit of at least one, so zero or a negative count is raised to 1.
  explicit Control(int threads)
      : control(tbb::global_control::max_allowed_parallelism,
                static_cast<std::size_t>(std::max(threads, 1))) {}
  tbb::global_control control;
};

ThreadLimit::ThreadLimit(int threads) : control_(std::make_unique<Control>(threads)) {}

ThreadLimit::~ThreadLimit() = default;

int ThreadLimit::Current() {
  return static_cast<int>(
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
}

void ParallelRows(A_long begin, A_long end, int max_threads,
                  const std::function<void(A_long row)>& body) {
  if (begin >= end) return;
  const auto run = [&] {
    // The range is split into chunks that run at the same time in no set order, so body must cope
    // with concurrent calls for different rows.
    tbb::parallel_for(tbb::blocked_range<A_long>(begin, end),
                      [&](const tbb::blocked_range<A_long>& rows) {
                        for (A_long row = rows.begin(); row != rows.end(); ++row) body(row);
                      });
  };
  if (max_threads > 0) {
    // Never more than the library may start: asking beyond it only warns.
    WithinThreads(std::min(max_threads, ThreadLimit::Current()), run);
  } else {
    run();
  }
}

void WithinThreads(int threads, const std::function<void()>& work) {
  // The arena's slots include one for the calling thread, so 1 means the work runs on the caller
  // alone.
  tbb::task_arena arena(std::max(threads, 1));
  arena.execute(work);
}

#else

namespace {

std::atomic<int> g_limit{0};    // 0: every core
thread_local int t_within = 0;  // 0: not inside WithinThreads

int Cores() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

struct ThreadLimit::Control {
  int previous = 0;
};

// Remembers the limit it replaces, so that the destructor can put it back. Limits must end in the
// reverse order of their making: after 8 and then 4, ending the 4 returns to 8.
ThreadLimit::ThreadLimit(int threads)
    : control_(std::make_unique<Control>(Control{g_limit.load()})) {
  g_limit.store(std::max(threads, 1));
}

ThreadLimit::~ThreadLimit() {
  g_limit.store(control_->previous);
}

int ThreadLimit::Current() {
  const int limit = g_limit.load();
  return limit > 0 ? limit : Cores();
}

void ParallelRows(A_long begin, A_long end, int max_threads,
                  const std::function<void(A_long row)>& body) {
  if (begin >= end) return;
  const long long rows = static_cast<long long>(end) - begin;
  long long threads = t_within > 0 ? t_within : ThreadLimit::Current();
  if (max_threads > 0) threads = std::min<long long>(threads, max_threads);
  // Never more threads than rows: a limit of 8 with max_threads 3 gives 3 for 100 rows but 2 for 2
  // rows. The early return above ensures rows >= 1, which clamp needs.
  threads = std::clamp(threads, 1LL, rows);
  // Wider than A_long because each thread takes one number past the end before it stops, which
  // could overflow when end is near the type's maximum.
  std::atomic<long long> next{begin};
  const auto work = [&] {
    // The atomic increment gives each row to exactly one thread, and slow rows don't hold up the
    // others.
    for (long long row = next++; row < end; row = next++) body(static_cast<A_long>(row));
  };
  std::vector<std::thread> pool;
  try {
    // Starts at 1 because the calling thread does its share below.
    for (long long i = 1; i < threads; ++i) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones started and this one share the rows.
  }
  work();
  // The threads use next, body and end by reference, so they must finish before this function
  // returns.
  for (std::thread& thread : pool) thread.join();
}

void WithinThreads(int threads, const std::function<void()>& work) {
  // Saved so that a nested call restores the outer count, also when work throws.
  const int outer = t_within;
  t_within = std::max(threads, 1);
  try {
    work();
  } catch (...) {
    t_within = outer;
    throw;
  }
  t_within = outer;
}

#endif

}  // namespace vox::image
