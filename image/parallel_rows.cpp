// Row loop over threads: oneTBB when the build found it, std::thread otherwise.
#include "image/parallel_rows.h"

#if VOX_HAVE_TBB
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#else
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace vox::image {

#if VOX_HAVE_TBB

void ParallelRows(A_long begin, A_long end, int max_threads,
                  const std::function<void(A_long row)>& body) {
  if (begin >= end) return;
  const auto run = [&] {
    tbb::parallel_for(tbb::blocked_range<A_long>(begin, end),
                      [&](const tbb::blocked_range<A_long>& rows) {
                        for (A_long row = rows.begin(); row != rows.end(); ++row) body(row);
                      });
  };
  if (max_threads > 0) {
    tbb::task_arena arena(max_threads);
    arena.execute(run);
  } else {
    run();
  }
}

#else

void ParallelRows(A_long begin, A_long end, int max_threads,
                  const std::function<void(A_long row)>& body) {
  if (begin >= end) return;
  const long long rows = static_cast<long long>(end) - begin;
  long long threads =
      max_threads > 0 ? max_threads : static_cast<long long>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1LL, rows);
  std::atomic<long long> next{begin};
  const auto work = [&] {
    for (long long row = next++; row < end; row = next++) body(static_cast<A_long>(row));
  };
  std::vector<std::thread> pool;
  try {
    for (long long i = 1; i < threads; ++i) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones started and this one share the rows.
  }
  work();
  for (std::thread& thread : pool) thread.join();
}

#endif

}  // namespace vox::image
