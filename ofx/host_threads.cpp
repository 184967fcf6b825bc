// Row hand-out over the host's threads.
#include "ofx/host_threads.h"

#include <algorithm>
#include <atomic>

namespace vox::ofx {
namespace {

struct RowJob {
  std::atomic<long long> next;
  long long end;
  const std::function<void(A_long)>* body;
};

void TakeRows(unsigned int /*thread_index*/, unsigned int /*thread_max*/, void* arg) {
  auto& job = *static_cast<RowJob*>(arg);
  for (long long row = job.next++; row < job.end; row = job.next++) {
    (*job.body)(static_cast<A_long>(row));
  }
}

std::atomic<int> g_renders_at_work{0};

// The host's processors shared among the renders at work, and no more threads
// than rows. The host starts exactly the number asked for, so 0 would start none.
unsigned int ThreadsFor(const OfxMultiThreadSuiteV1& threads, long long rows) {
  unsigned int cpus = 1;
  if (threads.multiThreadNumCPUs(&cpus) != kOfxStatOK || cpus == 0) cpus = 1;
  const auto renders = static_cast<unsigned int>(std::max(1, g_renders_at_work.load()));
  return static_cast<unsigned int>(std::min<long long>(std::max(1u, cpus / renders), rows));
}

}  // namespace

void RunRowsOnHostThreads(const OfxMultiThreadSuiteV1& threads, A_long begin, A_long end,
                          const std::function<void(A_long row)>& body) {
  if (begin >= end) return;
  RowJob job{{begin}, end, &body};
  // multiThread may not be called from one of its own threads.
  const unsigned int count =
      threads.multiThreadIsSpawnedThread() != 0 ? 1 : ThreadsFor(threads, end - begin);
  if (count < 2 || threads.multiThread(&TakeRows, count, &job) != kOfxStatOK) {
    // Rows the host's threads did not take are done here.
    TakeRows(0, 1, &job);
  }
}

RenderAtWork::RenderAtWork() {
  ++g_renders_at_work;
}
RenderAtWork::~RenderAtWork() {
  --g_renders_at_work;
}

RenderAtRest::RenderAtRest() {
  --g_renders_at_work;
}
RenderAtRest::~RenderAtRest() {
  ++g_renders_at_work;
}

}  // namespace vox::ofx
