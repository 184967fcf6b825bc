// Guided self-scheduling over the pool's one-job-per-worker protocol.
#include "render/pooled_work.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "pool/worker_pool.h"

namespace vox {
namespace {

struct Share {
  RangeWork work;
  void* context;
  std::int32_t items;
  std::int32_t workers;
  std::atomic<std::int32_t> next{0};  // the first item nobody has taken
};

struct ShareJob {
  Share* share;
  std::int32_t worker;
};

// Each take is 1/(2 workers) of what is left: large runs first, single items
// at the end. The counter only divides the work; the pool's wait and dispatch
// order everything else.
bool Take(Share* share, std::int32_t* begin, std::int32_t* end) {
  std::int32_t start = share->next.load(std::memory_order_relaxed);
  while (start < share->items) {
    const std::int32_t size = std::max((share->items - start) / (2 * share->workers), 1);
    if (share->next.compare_exchange_weak(start, start + size, std::memory_order_relaxed)) {
      *begin = start;
      *end = start + size;
      return true;
    }
  }
  return false;
}

std::int32_t RunShare(void* data) {
  const auto* job = static_cast<const ShareJob*>(data);
  std::int32_t begin = 0;
  std::int32_t end = 0;
  while (Take(job->share, &begin, &end))
    job->share->work(job->share->context, job->worker, begin, end);
  return 0;
}

// The pool lives in one process-wide slot: frames rendered at the same time
// (hosts may call from several threads) take turns at it, and one that finds
// it taken works on its own thread instead of waiting.
std::mutex& PoolSlotOwner() {
  static std::mutex owner;
  return owner;
}

}  // namespace

std::int32_t PoolWorkerCount() {
  std::int32_t count = 1;
  PoolSize(&count);
  return std::min(count, kMaxPoolWorkers);
}

void SharePoolWork(std::int32_t workers, std::int32_t items, RangeWork work, void* context) {
  Share share{work, context, items, workers};
  std::array<ShareJob, kMaxPoolWorkers> jobs{};
  for (std::int32_t i = 0; i < workers; ++i) {
    PoolWait(i);
    jobs[i] = ShareJob{&share, i};
    PoolDispatch(i, RunShare, &jobs[i]);
  }
  // Barrier: every job has returned before the records it reads go away.
  for (std::int32_t i = 0; i < workers; ++i) {
    PoolWait(i);
    PoolRelease(i);
  }
}

FramePool::FramePool(std::int32_t workers)
    : workers_(std::min(workers, kMaxPoolWorkers)),
      owner_(PoolSlotOwner().try_lock()),
      started_(owner_ && PoolCreate(workers_) == 0) {}

FramePool::~FramePool() {
  if (started_) PoolDestroy(workers_);
  if (owner_) PoolSlotOwner().unlock();
}

}  // namespace vox
