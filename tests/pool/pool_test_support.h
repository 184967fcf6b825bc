// Test support shared by the pool and smoothing tests: a guard that turns a hang
// into a failure, and the check that a pool gave back everything it made.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "pool/pool_os.h"
#include "pool/worker_pool.h"

#include <gtest/gtest.h>

namespace vox::testing {

// Aborts the test binary, naming the test, when a scope outlives its limit.

class HangGuard {
 public:
  explicit HangGuard(std::chrono::seconds limit = std::chrono::seconds(30))
      : watcher_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "hang: %s still running after %lld s\n",
                         test != nullptr ? test->name() : "?",
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_one();
    watcher_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the members it uses exist
};

// No thread, handle, allocation or pool left. A closed handle does not stop a
// thread on every system, so the threads' end is awaited, within a limit.
inline void ExpectPoolResourcesReleased() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (GetPoolOsCounts().live_threads != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const PoolOsCounts counts = GetPoolOsCounts();
  EXPECT_EQ(counts.live_threads, 0);
  EXPECT_EQ(counts.open_handles, 0);
  EXPECT_EQ(counts.live_allocations, 0);
  EXPECT_EQ(PoolSlot(), nullptr);
}

}  // namespace vox::testing
