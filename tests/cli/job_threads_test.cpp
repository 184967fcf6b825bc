// --threads N bounds every thread of a job: the processors the process may
// use, the stages' slots, and the limits handed to the thread and image
// libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cli/cpu_slots.h"
#include "cli/usable_processors.h"
#include "image/parallel_rows.h"
#include "io/library_threads.h"

namespace {

using vox::cli::CpuSlots;
using vox::cli::ProcessorLimits;
using vox::cli::UsableProcessors;

struct LimitCase {
  const char* name;
  ProcessorLimits limits;
  int usable;
};

TEST(UsableProcessors, FewestOfAffinityQuotaAndSlurm) {
  const LimitCase cases[] = {
      {"affinity alone", {8, "", std::nullopt}, 8},
      {"no quota", {8, "max 100000", std::nullopt}, 8},
      {"quota of two and a half rounds up", {8, "250000 100000", std::nullopt}, 3},
      {"quota below one processor", {8, "20000 100000", std::nullopt}, 1},
      {"quota above the mask", {4, "800000 100000", std::nullopt}, 4},
      {"slurm's task", {8, "", std::string("2")}, 2},
      {"slurm above the quota", {8, "300000 100000", std::string("6")}, 3},
      {"unreadable slurm count", {8, "", std::string("two")}, 8},
      {"taskset to one", {1, "", std::string("4")}, 1},
  };
  for (const LimitCase& c : cases) {
    EXPECT_EQ(UsableProcessors(c.limits), c.usable) << c.name;
  }
}

// However stages come and go, no more hold slots at once than there are.
TEST(CpuSlots, NeverMoreBusyThanSlots) {
  constexpr int kSlots = 3;
  CpuSlots slots(kSlots);
  std::atomic<int> busy{0};
  std::atomic<int> most{0};
  std::vector<std::thread> stages;
  for (int i = 0; i < 12; ++i) {
    stages.emplace_back([&, i] {
      const CpuSlots::Share share(slots, i % 3 == 0 ? kSlots : 1);
      const int now = busy += share.count();
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      busy -= share.count();
    });
  }
  for (std::thread& stage : stages) stage.join();
  EXPECT_LE(most.load(), kSlots);
  EXPECT_GE(most.load(), 1);
  const CpuSlots::Share all(slots, 100);
  EXPECT_EQ(all.count(), kSlots) << "a render takes every free slot, no more";
}

// A stage that holds its own slot takes whatever is free beside it, and
// none rather than waiting when every slot is held.
TEST(CpuSlots, ASpareShareTakesWhatIsFreeWithoutWaiting) {
  CpuSlots slots(4);
  const CpuSlots::Share read(slots, 1);
  {
    const CpuSlots::Share spare(slots, 8, CpuSlots::Share::NoWait{});
    EXPECT_EQ(spare.count(), 3);
    const CpuSlots::Share none(slots, 8, CpuSlots::Share::NoWait{});
    EXPECT_EQ(none.count(), 0);
  }
  const CpuSlots::Share render(slots, 8);
  EXPECT_EQ(render.count(), 3) << "the spare slots are given back";
}

// The distinct threads a row loop runs on.
int ThreadsOfALoop(int max_threads) {
  std::mutex mutex;
  std::set<std::thread::id> ids;
  vox::image::ParallelRows(0, 4000, max_threads, [&](A_long) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ids.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  });
  return static_cast<int>(ids.size());
}

TEST(JobThreads, LibrariesAreHandedTheJobsCount) {
  {
    const vox::image::ThreadLimit limit(2);
    const vox::io::LibraryThreads library(2);
    EXPECT_EQ(vox::image::ThreadLimit::Current(), 2);
    EXPECT_EQ(vox::io::LibraryThreads::Threads(), 2);
    EXPECT_EQ(vox::io::LibraryThreads::ExrThreads(), 1);
    // A loop that asks for more gets the limit, and says nothing.
    EXPECT_LE(ThreadsOfALoop(64), 2);
    EXPECT_LE(ThreadsOfALoop(0), 2);
    int inside = 0;
    vox::image::WithinThreads(1, [&] { inside = ThreadsOfALoop(0); });
    EXPECT_EQ(inside, 1) << "a read or an encoding codes on its own thread alone";
  }
  EXPECT_GT(vox::image::ThreadLimit::Current(), 0);
}

}  // namespace
