// Row hand-out over the host's threads.
#include "ofx/host_threads.h"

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

}  // namespace

void RunRowsOnHostThreads(const OfxMultiThreadSuiteV1& threads, A_long begin, A_long end,
                          const std::function<void(A_long row)>& body) {
  if (begin >= end) return;
  RowJob job{{begin}, end, &body};
  if (threads.multiThread(&TakeRows, 0, &job) != kOfxStatOK) {
    // Rows the host's threads did not take are done here.
    TakeRows(0, 1, &job);
  }
}

}  // namespace vox::ofx
