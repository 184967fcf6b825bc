// Worker pool: job order, every index once, barriers, tear-down and start-up failure.
#include "pool/worker_pool.h"

#include <ostream>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/pool/pool_test_support.h"

namespace vox {
namespace {

using namespace std::chrono_literals;

// Each test starts with the fault settings cleared and must end with an empty pool slot, so a pool
// left behind is reported by the test that leaked it. The settings are cleared again on the way
// out for whatever runs next in the process. guard_ is a member, so it is built before SetUp and
// destroyed after TearDown.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPoolOsFaults({}); }
  void TearDown() override {
    EXPECT_EQ(PoolSlot(), nullptr);
    SetPoolOsFaults({});
  }

  vox::testing::HangGuard guard_;
};

// ---- one worker ----------------------------------------------------------------

struct OrderLog {
  // Plain vectors without a lock: one worker appends to them, and the test reads them only after
  // PoolDestroy.
  std::vector<int> order;
  std::vector<std::thread::id> threads;
};

struct OrderJob {
  OrderLog* log;
  int index;
};

std::int32_t RecordOrder(void* data) {
  auto* job = static_cast<OrderJob*>(data);
  job->log->order.push_back(job->index);
  job->log->threads.push_back(std::this_thread::get_id());
  return 7;  // ignored by the pool
}

TEST_F(PoolTest, OneWorkerRunsEveryJobInOrderOnItsOwnThread) {
  ASSERT_EQ(PoolCreate(1), 0u);
  OrderLog log;
  std::vector<OrderJob> jobs;
  // The list is complete before any address in it is handed out; growing it during dispatch could
  // move the jobs from under the worker.
  for (int k = 0; k < 50; ++k) jobs.push_back({&log, k});
  for (OrderJob& job : jobs) {
    ASSERT_EQ(PoolWait(0), 0);
    PoolDispatch(0, RecordOrder, &job);
  }
  // This last wait has no dispatch after it, so PoolRelease gives the worker back instead.
  ASSERT_EQ(PoolWait(0), 0);
  // Zero although every job returned 7: a job's result does not come back through here.
  EXPECT_EQ(PoolRelease(0), 0);
  PoolDestroy(1);

  ASSERT_EQ(log.order.size(), jobs.size());
  for (int k = 0; k < 50; ++k) EXPECT_EQ(log.order[k], k);
  for (const std::thread::id& id : log.threads) {
    // One shared id that is not the caller's rules out both a thread per job and running the job
    // inside PoolDispatch.
    EXPECT_EQ(id, log.threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
  vox::testing::ExpectPoolResourcesReleased();
}

// ---- several workers -------------------------------------------------------------

constexpr int kJobCount = 997;

// All jobs share one vector of counters, but each touches only the counter at its own index.
struct IndexJob {
  std::vector<std::atomic<int>>* flags;
  int index;
};

// Some jobs dawdle, so that a missing wait would let the caller overtake them.
std::int32_t MarkIndex(void* data) {
  auto* job = static_cast<IndexJob*>(data);
  // Indices 0, 61, 122 and so on up to 976 sleep, 17 of the 997 jobs. The counter is raised rather
  // than set, so a job run twice shows as 2.
  if (job->index % 61 == 0) std::this_thread::sleep_for(2ms);
  (*job->flags)[job->index].fetch_add(1);
  return 0;
}

// Returns void because ASSERT_EQ needs it; a failed wait ends this helper, not the test that
// called it.
void DispatchAll(std::vector<IndexJob>& jobs, std::int32_t count) {
  for (int k = 0; k < kJobCount; ++k) {
    // Round robin: with 3 workers, job 4 goes to worker 1. With 16, workers 0 to 4 get 63 jobs and
    // the others 62.
    const std::int32_t i = k % count;
    ASSERT_EQ(PoolWait(i), 0);
    PoolDispatch(i, MarkIndex, &jobs[k]);
  }
}

// Indices whose flag is not `expected`; empty when every job ran exactly so often.
std::vector<int> FlagsOtherThan(const std::vector<std::atomic<int>>& flags, int expected) {
  std::vector<int> wrong;
  for (int k = 0; k < kJobCount; ++k) {
    if (flags[k].load() != expected) wrong.push_back(k);
  }
  return wrong;
}

class PoolWorkersTest : public PoolTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(PoolWorkersTest, BarrierSeparatesPassesAndEveryIndexRunsOncePerPass) {
  const std::int32_t count = GetParam();
  ASSERT_EQ(PoolCreate(count), 0u);
  EXPECT_EQ(GetPoolOsCounts().live_threads, count);
  // Atomics can be neither copied nor moved, so the vector gets its full size here and is never
  // resized.
  std::vector<std::atomic<int>> flags(kJobCount);
  std::vector<IndexJob> jobs;
  for (int k = 0; k < kJobCount; ++k) jobs.push_back({&flags, k});

  DispatchAll(jobs, count);
  // The barrier: once each worker has been waited for, no job of the first pass is still running
  // and the counters can be compared.
  for (std::int32_t i = 0; i < count; ++i) {
    ASSERT_EQ(PoolWait(i), 0);
    EXPECT_EQ(PoolRelease(i), 0);
  }
  EXPECT_EQ(FlagsOtherThan(flags, 1), std::vector<int>{});

  // The barrier left every worker free: a second pass runs on the same pool,
  // and tear-down without a barrier still waits for it.
  DispatchAll(jobs, count);
  PoolDestroy(count);
  // The counters carry on from the first pass, hence 2.
  EXPECT_EQ(FlagsOtherThan(flags, 2), std::vector<int>{});
  vox::testing::ExpectPoolResourcesReleased();
}

struct SlowJob {
  std::atomic<bool> done{false};
};

std::int32_t RunSlowly(void* data) {
  std::this_thread::sleep_for(20ms);
  static_cast<SlowJob*>(data)->done = true;
  return 0;
}

TEST_P(PoolWorkersTest, TearDownRightAfterDispatchWaitsForQueuedJobs) {
  const std::int32_t count = GetParam();
  ASSERT_EQ(PoolCreate(count), 0u);
  std::vector<SlowJob> jobs(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    ASSERT_EQ(PoolWait(i), 0);
    // One job per worker, each sleeping 20 ms, so that PoolDestroy is likely to start while they
    // are unfinished.
    PoolDispatch(i, RunSlowly, &jobs[i]);
  }
  PoolDestroy(count);
  for (std::int32_t i = 0; i < count; ++i) EXPECT_TRUE(jobs[i].done) << "worker " << i;
  vox::testing::ExpectPoolResourcesReleased();
}

// 997 is prime, so no count above 1 shares the jobs out evenly.
INSTANTIATE_TEST_SUITE_P(WorkerCounts, PoolWorkersTest, ::testing::Values(1, 2, 3, 16));

// ---- start-up failure ------------------------------------------------------------

enum class FailingStep { kArray, kSemaphore, kThread };

struct CreationFault {
  FailingStep step;
  std::int32_t at;  // worker index (semaphore, thread); 0 for the array
  std::uint32_t error_code;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CreationFault.
void PrintTo(const CreationFault& f, std::ostream* os) {
  // Indexed by the enumerator's value: the names must keep the order of FailingStep.
  constexpr const char* kSteps[] = {"array", "semaphore", "thread"};
  *os << kSteps[static_cast<int>(f.step)] << " at " << f.at << ", error " << f.error_code;
}

class PoolCreationFailureTest : public PoolTest,
                                public ::testing::WithParamInterface<CreationFault> {};

TEST_P(PoolCreationFailureTest, TearsDownWorkersAlreadyStarted) {
  constexpr std::int32_t kCount = 4;
  const CreationFault fault = GetParam();
  PoolOsFaults faults;
  faults.error_code = fault.error_code;
  switch (fault.step) {
    case FailingStep::kArray:
      faults.fail_allocation_at = 0;
      break;
    case FailingStep::kSemaphore:
      faults.fail_semaphore_at = fault.at;
      break;
    case FailingStep::kThread:
      faults.fail_thread_at = fault.at;
      break;
  }
  SetPoolOsFaults(faults);

  const std::uint32_t status = PoolCreate(kCount);
  if (fault.error_code != 0) {
    EXPECT_EQ(status, fault.error_code);
  } else {
    EXPECT_NE(status, 0u) << "a failure the system gave no code for";
  }
  // Workers before the failing one were fully started, none after it.
  const PoolOsCounts counts = GetPoolOsCounts();
  // A semaphore fault at 2 leaves 2 threads and 2 semaphores created. A thread fault at 2 leaves 2
  // threads but 3 semaphores, since a worker's semaphore is made before its thread.
  const std::int32_t started = fault.step == FailingStep::kArray ? 0 : fault.at;
  EXPECT_EQ(counts.threads_created, started);
  EXPECT_EQ(counts.semaphores_created, started + (fault.step == FailingStep::kThread ? 1 : 0));
  // There is no PoolDestroy before this check: a failing PoolCreate has to give everything back
  // itself.
  vox::testing::ExpectPoolResourcesReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PoolCreationFailureTest,
    ::testing::Values(
        CreationFault{FailingStep::kArray, 0, 8}, CreationFault{FailingStep::kSemaphore, 0, 8},
        CreationFault{FailingStep::kSemaphore, 1, 8}, CreationFault{FailingStep::kSemaphore, 2, 8},
        CreationFault{FailingStep::kSemaphore, 3, 8}, CreationFault{FailingStep::kThread, 0, 8},
        CreationFault{FailingStep::kThread, 1, 8}, CreationFault{FailingStep::kThread, 2, 8},
        CreationFault{FailingStep::kThread, 3, 1455},
        // The system may report no code; the status must still fail.
        CreationFault{FailingStep::kArray, 0, 0}, CreationFault{FailingStep::kSemaphore, 2, 0},
        CreationFault{FailingStep::kThread, 1, 0}));

TEST_F(PoolTest, PoolAfterAFailedOneStartsNormally) {
  PoolOsFaults faults;
  // Worker 0 starts and worker 1 does not, so the failed pool has something to undo before the
  // next one is created.
  faults.fail_thread_at = 1;
  SetPoolOsFaults(faults);
  ASSERT_NE(PoolCreate(2), 0u);
  SetPoolOsFaults({});
  ASSERT_EQ(PoolCreate(2), 0u);
  PoolDestroy(2);
  vox::testing::ExpectPoolResourcesReleased();
}

TEST_F(PoolTest, DestroyWithoutPoolDoesNothing) {
  ASSERT_EQ(PoolSlot(), nullptr);
  // The count of 4 matches no pool; the empty slot has to decide.
  PoolDestroy(4);
  const PoolOsCounts counts = GetPoolOsCounts();
  EXPECT_EQ(counts.threads_created, 0);
  EXPECT_EQ(counts.open_handles, 0);
  EXPECT_EQ(counts.live_allocations, 0);
}

TEST_F(PoolTest, PoolSizeReportsTheProcessorCount) {
  std::int32_t count = 0;
  EXPECT_EQ(PoolSize(&count), 0);
  EXPECT_GE(count, 1);
  EXPECT_EQ(count, ProcessorCount());

  PoolOsFaults faults;
  faults.processor_count = 40;  // uncapped: the cap is the caller's
  SetPoolOsFaults(faults);
  // Asking again in the same process shows that the count is read afresh and not kept from the
  // first call.
  EXPECT_EQ(PoolSize(&count), 0);
  EXPECT_EQ(count, 40);
}

}  // namespace
}  // namespace vox
