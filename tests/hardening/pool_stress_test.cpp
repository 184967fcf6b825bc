// The pool's whole life cycle over and over: every dispatched job runs once per
// pass, and no thread, handle or allocation outlives its pool.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "pool/pool_os.h"
#include "pool/worker_pool.h"
#include "tests/pool/pool_test_support.h"

namespace vox {
namespace {

constexpr int kCycles = 10000;
constexpr std::int32_t kMaxWorkers = 2;  // thread start-up dominates; more only costs time

struct Slot {
  std::atomic<int> runs{0};
};

std::int32_t CountRun(void* data) {
  static_cast<Slot*>(data)->runs.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

TEST(PoolStressTest, TenThousandCyclesLeaveNothingBehind) {
  testing::HangGuard guard(std::chrono::seconds(100));
  SetPoolOsFaults({});
  std::array<Slot, kMaxWorkers * 2> slots;
  long long threads = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    // Sizes 1 and 2 in turn; two passes with a barrier between, the second torn
    // down without one, as the smoothing does.
    const std::int32_t count = 1 + cycle % kMaxWorkers;
    ASSERT_EQ(PoolCreate(count), 0u) << "cycle " << cycle;
    threads += count;
    for (std::int32_t i = 0; i < count; ++i) {
      PoolWait(i);
      PoolDispatch(i, CountRun, &slots[static_cast<std::size_t>(i)]);
    }
    for (std::int32_t i = 0; i < count; ++i) {
      PoolWait(i);
      PoolRelease(i);
    }
    for (std::int32_t i = 0; i < count; ++i) {
      PoolWait(i);
      PoolDispatch(i, CountRun, &slots[static_cast<std::size_t>(kMaxWorkers + i)]);
    }
    PoolDestroy(count);
    ASSERT_EQ(PoolSlot(), nullptr);
  }
  // Worker i exists in the cycles whose size exceeds i; each such cycle runs
  // one job on it in each pass.
  for (std::int32_t i = 0; i < kMaxWorkers; ++i) {
    const int expected = kCycles / kMaxWorkers * (kMaxWorkers - i);
    EXPECT_EQ(slots[static_cast<std::size_t>(i)].runs.load(), expected) << "worker " << i;
    EXPECT_EQ(slots[static_cast<std::size_t>(kMaxWorkers + i)].runs.load(), expected)
        << "worker " << i;
  }
  const PoolOsCounts counts = GetPoolOsCounts();
  EXPECT_EQ(counts.threads_created, threads);
  EXPECT_EQ(counts.semaphores_created, threads);
  testing::ExpectPoolResourcesReleased();
}

}  // namespace
}  // namespace vox
