// The portable layer's reserves: threads that run one procedure after another,
// and large blocks that come back zero-filled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "pool/memory_reserve.h"
#include "pool/thread_reserve.h"
#include "tests/pool/pool_test_support.h"

namespace vox {
namespace {

using namespace std::chrono_literals;

TEST(ThreadReserveTest, CloseWaitsForTheBodyToReturn) {
  vox::testing::HangGuard guard;
  std::atomic<bool> returned{false};
  ReservedRun* run = StartReserved([&] {
    std::this_thread::sleep_for(20ms);
    returned = true;
  });
  CloseReserved(run);
  EXPECT_TRUE(returned.load());
}

TEST(ThreadReserveTest, ARunReturnsItsThreadForTheNextOne) {
  vox::testing::HangGuard guard;
  std::thread::id first;
  std::thread::id second;
  CloseReserved(StartReserved([&] { first = std::this_thread::get_id(); }));
  CloseReserved(StartReserved([&] { second = std::this_thread::get_id(); }));
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(first, second);
}

// A procedure may close its own handle; nothing is waited for and the run is
// given back as it returns (the address sanitizer sees a leak otherwise).
TEST(ThreadReserveTest, ARunClosedFromItsOwnThreadDoesNotWait) {
  vox::testing::HangGuard guard;
  std::atomic<ReservedRun*> self{nullptr};
  std::atomic<bool> closed{false};
  ReservedRun* run = StartReserved([&] {
    while (self.load() == nullptr) std::this_thread::yield();
    CloseReserved(self.load());
    closed = true;
  });
  self = run;
  while (!closed.load()) std::this_thread::sleep_for(1ms);
}

// More runs at once than threads are kept: each still gets a thread of its own,
// and the reserve serves a second round as well.
TEST(ThreadReserveTest, ManyRunsAtOnceEachHaveTheirOwnThread) {
  vox::testing::HangGuard guard;
  constexpr int kRuns = 40;
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> started{0};
    std::vector<std::thread::id> ids(kRuns);
    std::vector<ReservedRun*> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(StartReserved([&, i] {
        ids[i] = std::this_thread::get_id();
        ++started;
        while (started.load() < kRuns) std::this_thread::sleep_for(100us);
      }));
    }
    for (ReservedRun* run : runs) CloseReserved(run);
    EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(),
              static_cast<std::size_t>(kRuns))
        << "round " << round;
  }
}

std::ptrdiff_t ThreadsRunning() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

// Ended on request, the reserve leaves no thread behind, those beyond what it
// keeps included, and serves runs again afterwards.
TEST(ThreadReserveTest, EndingLeavesNoThreadAndTheReserveServesAgain) {
  vox::testing::HangGuard guard;
  EndReservedThreads();  // what earlier tests left waiting
  const std::ptrdiff_t before = ThreadsRunning();
  constexpr int kRuns = 40;
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> started{0};
    std::vector<ReservedRun*> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(StartReserved([&] {
        ++started;
        while (started.load() < kRuns) std::this_thread::sleep_for(100us);
      }));
    }
    for (ReservedRun* run : runs) CloseReserved(run);
    EXPECT_GT(ThreadsRunning(), before) << "round " << round << ": nothing was kept";
    EndReservedThreads();
    EXPECT_EQ(ThreadsRunning(), before) << "round " << round;
  }
}

// The thread sanitizer does not let a forked child of a threaded process start
// threads, and the address sanitizer's runtime now and then deadlocks one that
// does (a lock of its own, held by another thread at the fork).
#if defined(__SANITIZE_ADDRESS__)
#define VOX_NO_THREADS_AFTER_FORK
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VOX_NO_THREADS_AFTER_FORK
#endif
#endif
#ifndef VOX_NO_THREADS_AFTER_FORK
// A child forked while a thread waits in the reserve has no such thread: it
// must start its own instead of handing a run to one that is not there.
TEST(ThreadReserveTest, AForkedChildStartsThreadsOfItsOwn) {
  vox::testing::HangGuard guard;
  CloseReserved(StartReserved([] {}));
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(10);  // a hang ends the child, and the test fails
    std::atomic<bool> ran{false};
    CloseReserved(StartReserved([&] { ran = true; }));
    _exit(ran.load() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  CloseReserved(StartReserved([] {}));
}
#endif

bool AllZero(const void* memory, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(memory);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST(MemoryReserveTest, EveryBlockIsZeroFilledAlignedAndWritable) {
  for (const std::size_t bytes :
       {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{64 * 1024 - 1},
        std::size_t{64 * 1024}, std::size_t{300 * 1024}, std::size_t{9 * 1024 * 1024}}) {
    SCOPED_TRACE(bytes);
    for (int round = 0; round < 2; ++round) {
      void* memory = TakeReservedMemory(bytes);
      ASSERT_NE(memory, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignof(std::max_align_t), 0u);
      EXPECT_TRUE(AllZero(memory, bytes)) << "round " << round;
      std::memset(memory, 0xAB, bytes);
      GiveBackReservedMemory(memory);
    }
  }
}

// A kept block is handed out again, cleared, to a request it fits without
// wasting more than half of it; other requests get memory of their own.
TEST(MemoryReserveTest, AKeptBlockServesTheRequestsItFits) {
  constexpr std::size_t kBlock = 4 * 1024 * 1024;
  void* kept = TakeReservedMemory(kBlock);
  ASSERT_NE(kept, nullptr);
  std::memset(kept, 0xCD, kBlock);
  GiveBackReservedMemory(kept);

  struct Case {
    std::size_t bytes;
    bool reused;
  };
  for (const Case& c : {Case{kBlock + 1, false}, Case{kBlock / 2 - 1, false},
                        Case{kBlock / 2, true}, Case{kBlock, true}}) {
    SCOPED_TRACE(c.bytes);
    void* memory = TakeReservedMemory(c.bytes);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory == kept, c.reused);
    EXPECT_TRUE(AllZero(memory, c.bytes));
    std::memset(memory, 0xCD, c.bytes);
    GiveBackReservedMemory(memory);
  }
}

// What is kept is counted as blocks come and go: reuse never uses up the room
// to keep, and a full reserve frees what comes back beyond it.
TEST(MemoryReserveTest, KeptBytesFollowTheBlocksTakenAndGivenBack) {
  FreeReservedMemory();
  constexpr std::size_t kBlock = 4 * 1024 * 1024;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    void* memory = TakeReservedMemory(kBlock);
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(KeptReservedBytes(), 0u);
    GiveBackReservedMemory(memory);
    ASSERT_EQ(KeptReservedBytes(), kBlock);
  }
  // Sixteen blocks fill the 64 MB; the seventeenth is freed.
  std::vector<void*> blocks;
  for (int i = 0; i < 17; ++i) blocks.push_back(TakeReservedMemory(kBlock));
  EXPECT_EQ(KeptReservedBytes(), 0u);
  for (void* memory : blocks) GiveBackReservedMemory(memory);
  EXPECT_EQ(KeptReservedBytes(), 16 * kBlock);
  FreeReservedMemory();
  EXPECT_EQ(KeptReservedBytes(), 0u);
}

#ifndef VOX_NO_THREADS_AFTER_FORK
// A child forked while another thread takes, gives back and frees blocks finds
// the reserve free, whatever that thread held at the fork.
TEST(MemoryReserveTest, AForkedChildTakesAndGivesBackBlocks) {
  vox::testing::HangGuard guard;
  constexpr std::size_t kBlock = 1024 * 1024;
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) {
      void* a = TakeReservedMemory(kBlock);
      void* b = TakeReservedMemory(kBlock);
      GiveBackReservedMemory(a);
      GiveBackReservedMemory(b);
      FreeReservedMemory();
    }
  });
  int failures = 0;
  for (int round = 0; round < 200 && failures == 0; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      alarm(5);  // a hang ends the child, and the test fails
      for (int i = 0; i < 4; ++i) {
        void* memory = TakeReservedMemory(kBlock);
        if (memory == nullptr) _exit(1);
        GiveBackReservedMemory(memory);
      }
      FreeReservedMemory();
      _exit(0);
    }
    int status = 0;
    const bool ended = child != -1 && waitpid(child, &status, 0) == child;
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failures;
      ADD_FAILURE() << "round " << round << ": the child "
                    << (ended && WIFEXITED(status) ? "failed" : "hung or crashed");
    }
  }
  stop = true;
  busy.join();
}
#endif

}  // namespace
}  // namespace vox
