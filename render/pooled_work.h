// Work spread over the worker pool: items 0..count-1 handed out in contiguous
// shares of what is left, so that a worker's items are neighbours and a slow
// core only delays the last few; one job per worker and a barrier at the end.
// And the pool a frame starts once for every stage that uses it.
#pragma once

#include <cstdint>

namespace vox {

inline constexpr std::int32_t kMaxPoolWorkers = 16;

// Processors (PoolSize) capped at kMaxPoolWorkers.
std::int32_t PoolWorkerCount();

// Items begin..end-1, on worker `worker` (0 .. workers-1).
using RangeWork = void (*)(void* context, std::int32_t worker, std::int32_t begin,
                           std::int32_t end);

// The pool is running with `workers` workers and none is busy; returns when
// every item is done and every worker is free again.
void SharePoolWork(std::int32_t workers, std::int32_t items, RangeWork work, void* context);

// The pool for one frame, stopped on every path. When it cannot start, or
// another frame of the process holds it, the stages run on the calling thread.
class FramePool {
 public:
  explicit FramePool(std::int32_t workers);
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  bool started() const { return started_; }
  std::int32_t workers() const { return workers_; }

 private:
  std::int32_t workers_;
  bool owner_;  // of the process-wide pool slot
  bool started_;
};

}  // namespace vox
