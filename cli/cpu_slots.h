// The job's processors as slots that each busy stage holds while it works:
// reads and encodings one each, a render as many as are free. No more stages
// run at once than the job has processors.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace vox::cli {

class CpuSlots {
 public:
  explicit CpuSlots(int count) : free_(std::max(count, 1)) {}

  // Slots held until it goes; waits for at least one.
  class Share {
   public:
    Share(CpuSlots& slots, int most) : slots_(slots) {
      std::unique_lock<std::mutex> lock(slots_.mutex_);
      slots_.freed_.wait(lock, [&] { return slots_.free_ > 0; });
      count_ = std::min(std::max(most, 1), slots_.free_);
      slots_.free_ -= count_;
    }
    struct NoWait {};
    // Up to `most` of the slots free now, none if none is: for a stage that
    // holds a slot of its own already and may spread beyond it.
    Share(CpuSlots& slots, int most, NoWait) : slots_(slots) {
      const std::lock_guard<std::mutex> lock(slots_.mutex_);
      count_ = std::clamp(most, 0, slots_.free_);
      slots_.free_ -= count_;
    }
    ~Share() {
      {
        const std::lock_guard<std::mutex> lock(slots_.mutex_);
        slots_.free_ += count_;
      }
      slots_.freed_.notify_all();
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    int count() const { return count_; }

   private:
    CpuSlots& slots_;
    int count_ = 0;
  };

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

}  // namespace vox::cli
