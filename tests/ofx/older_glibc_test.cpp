// The C library calls the Linux OpenFX binary makes through older_glibc.cpp,
// linked here the way the binary is linked: every stand-in and older version
// must behave as the call it replaces.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

timespec MonotonicIn(std::chrono::nanoseconds delay) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto at = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + delay;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((at - seconds).count())};
}

std::chrono::nanoseconds MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct Waited {
  int status;
  std::chrono::nanoseconds early;  // how long before the deadline it returned
};

Waited WaitUntil(clockid_t clock, const timespec& deadline) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  pthread_mutex_lock(&mutex);
  const int status = pthread_cond_clockwait(&condition, &mutex, clock, &deadline);
  const auto now = MonotonicNow();
  pthread_mutex_unlock(&mutex);
  const auto at =
      std::chrono::seconds(deadline.tv_sec) + std::chrono::nanoseconds(deadline.tv_nsec);
  return Waited{status, at - now};
}

// Unsignalled waits end at their monotonic deadline, never before it, from
// deadlines already past to some far enough for the clocks' nanoseconds to
// carry either way.
TEST(OlderGlibc, ClockWaitsEndAtTheirDeadlineAndNotBefore) {
  for (const std::chrono::nanoseconds delay :
       {std::chrono::nanoseconds(-2s), std::chrono::nanoseconds(0), std::chrono::nanoseconds(1),
        std::chrono::nanoseconds(999'999ns), std::chrono::nanoseconds(3ms),
        std::chrono::nanoseconds(20ms), std::chrono::nanoseconds(60ms)}) {
    const Waited waited = WaitUntil(CLOCK_MONOTONIC, MonotonicIn(delay));
    EXPECT_EQ(waited.status, ETIMEDOUT) << delay.count() << " ns";
    EXPECT_LE(waited.early.count(), 0) << delay.count() << " ns";
  }
}

TEST(OlderGlibc, ClockWaitsTakeTheRealTimeClockAndRefuseOthers) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  EXPECT_EQ(WaitUntil(CLOCK_REALTIME, now).status, ETIMEDOUT);
  EXPECT_EQ(WaitUntil(CLOCK_PROCESS_CPUTIME_ID, MonotonicIn(1ms)).status, EINVAL);
  EXPECT_EQ(WaitUntil(CLOCK_MONOTONIC, timespec{0, 1'000'000'000}).status, EINVAL);
}

// The C++ runtime's own timed waits, on a condition another thread signals.
TEST(OlderGlibc, ConditionVariablesWakeOnNotifyAndTimeOutOtherwise) {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  std::unique_lock lock(mutex);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(changed.wait_for(lock, 15ms, [&] { return ready; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);

  std::thread notifier([&] {
    std::lock_guard guard(mutex);
    ready = true;
    changed.notify_one();
  });
  EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return ready; }));
  lock.unlock();
  notifier.join();
}

// Threads start, join and detach through the older versions; once-only
// calls, try-locks and shared counts work across them.
TEST(OlderGlibc, ThreadsRunWithOnceOnlyCallsTryLocksAndSharedCounts) {
  std::once_flag once;
  std::atomic<int> calls{0};
  std::mutex mutex;
  auto shared = std::make_shared<int>(0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, copy = shared] {
      std::call_once(once, [&] { ++calls; });
      while (!mutex.try_lock()) std::this_thread::yield();
      ++*copy;
      mutex.unlock();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(*shared, 8);
  EXPECT_EQ(shared.use_count(), 1);

  std::atomic<bool> ran{false};
  std::thread([&] { ran = true; }).detach();
  while (!ran) std::this_thread::yield();
}

// Files are measured through the older stat entry point; a missing file is
// told from an error.
TEST(OlderGlibc, FilesAreMeasuredThroughTheOlderStat) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("vox_older_glibc_" + std::to_string(static_cast<long>(getpid())) + ".txt");
  const std::string text = "seventeen bytes.\n";
  std::ofstream(file) << text;
  std::error_code error;
  EXPECT_EQ(std::filesystem::file_size(file, error), text.size());
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  std::filesystem::remove(file);
  EXPECT_EQ(std::filesystem::status(file, error).type(), std::filesystem::file_type::not_found);
}

// The older power function reports its special cases with the values the
// newer one gives.
TEST(OlderGlibc, PowerGivesTheStandardValuesAtItsSpecialCases) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double base, exponent, expected;
  };
  const Case cases[] = {
      {2.0, 10.0, 1024.0}, {0.0, -1.0, kInf},     {-0.0, -1.0, -kInf}, {-0.0, -2.0, kInf},
      {10.0, 400.0, kInf}, {-10.0, 401.0, -kInf}, {10.0, -400.0, 0.0}, {-10.0, -401.0, -0.0},
      {0.0, 0.0, 1.0},     {-1.0, kInf, 1.0},     {kInf, -1.0, 0.0},
  };
  for (const Case& c : cases) {
    volatile double base = c.base;  // computed at run time, by the library
    const double result = std::pow(base, c.exponent);
    EXPECT_EQ(result, c.expected) << c.base << "^" << c.exponent;
    EXPECT_EQ(std::signbit(result), std::signbit(c.expected)) << c.base << "^" << c.exponent;
  }
  volatile double negative = -1.0;
  EXPECT_TRUE(std::isnan(std::pow(negative, 0.5)));
}

}  // namespace
