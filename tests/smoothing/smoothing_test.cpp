// Height-field smoothing: the pooled schedule against the single-threaded one,
// radius limits, skipped passes and every allocation failure path.
#include "render/smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

#include "pool/worker_pool.h"
#include "tests/pool/pool_test_support.h"

namespace vox {
namespace {

// Spare floats at the end of each row hold this; no pass may touch them.
constexpr float kSentinel = -777.25f;

// A height field in a plain buffer: width x height floats, rows `pad` floats
// longer than the image.
class HeightImage {
 public:
  // Storage is filled with the sentinel first and the image samples are written over it, so only
  // the spare floats keep it. A height of 0 still allocates one row. The same sizes and seed give
  // the same image.
  HeightImage(std::int32_t width, std::int32_t height, std::int32_t pad = 0, std::uint32_t seed = 3)
      : storage_(static_cast<std::size_t>((width + pad) * std::max(height, 1)), kSentinel) {
    world_.data = storage_.data();
    // In bytes, not floats: 13 wide with 3 spare gives 64. At() divides by 4 to get back to a
    // stride of 16 floats.
    world_.rowbytes = (width + pad) * 4;
    world_.width = width;
    world_.height = height;
    std::mt19937 random(seed);
    // The range takes in negative heights but stays far from the sentinel, so a sample cannot be
    // mistaken for padding.
    std::uniform_real_distribution<float> value(-0.1f, 1.0f);
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) At(x, y) = value(random);
    }
  }
  // The copied world still points into the other image's storage. Without the new pointer,
  // smoothing the copy would change the original and comparing the two would prove nothing.
  HeightImage(const HeightImage& other) : storage_(other.storage_), world_(other.world_) {
    world_.data = storage_.data();
  }
  // A default assignment would leave the world pointing into the other image's buffer.
  HeightImage& operator=(const HeightImage&) = delete;

  PF_EffectWorld* world() { return &world_; }
  float& At(std::int32_t x, std::int32_t y) {
    // For 13 wide with 3 spare, At(2, 3) is element 3 * 16 + 2 = 50.
    return storage_[static_cast<std::size_t>(y * (world_.rowbytes / 4) + x)];
  }
  // Every byte, padding included.
  bool SameBits(const HeightImage& other) const {
    // The sizes must agree before memcmp may read both buffers. Comparing bytes is stricter than
    // comparing floats: 0.0 and -0.0 count as different.
    return storage_.size() == other.storage_.size() &&
           std::memcmp(storage_.data(), other.storage_.data(), storage_.size() * 4) == 0;
  }
  bool PaddingIntact() const {
    const std::int32_t stride = world_.rowbytes / 4;
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      // The column is the index modulo the stride. With 13 wide and 3 spare, index 29 is column 13
      // and so padding, while index 28 is the last sample of its row.
      const bool padding = static_cast<std::int32_t>(i) % stride >= world_.width;
      if (padding && storage_[i] != kSentinel) return false;
    }
    return true;
  }

 private:
  std::vector<float> storage_;
  PF_EffectWorld world_{};
};

class SmoothingTest : public ::testing::Test {
 protected:
  // Injected faults outlast the test that set them, so they are cleared on both sides and no test
  // inherits another's.
  void SetUp() override { SetPoolOsFaults({}); }
  void TearDown() override { SetPoolOsFaults({}); }

  // As a member it is built before SetUp and destroyed after TearDown, so its lifetime spans the
  // whole test.
  vox::testing::HangGuard guard_;
};

// ---- pooled against single -------------------------------------------------------

struct Size {
  std::int32_t width, height, pad;
};

struct Radii {
  double x, y;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of Size. Without it a failing case would show as raw bytes.
void PrintTo(const Size& size, std::ostream* out) {
  *out << size.width << "x" << size.height << "+" << size.pad;
}
void PrintTo(const Radii& radii, std::ostream* out) {
  *out << "r" << radii.x << "," << radii.y;
}

class PooledMatchesSingleTest
    : public SmoothingTest,
      public ::testing::WithParamInterface<std::tuple<Size, Radii, std::int32_t>> {};

TEST_P(PooledMatchesSingleTest, BitIdentical) {
  const auto [size, radii, workers] = GetParam();
  HeightImage single(size.width, size.height, size.pad);
  // Copied before either run, so both schedules start from the same samples.
  HeightImage pooled(single);

  EXPECT_EQ(SmoothSingle(radii.x, radii.y, single.world()), 0);
  EXPECT_EQ(SmoothPooled(radii.x, radii.y, pooled.world(), workers), 0);
  // This covers the padding too, so together with the next check it shows that neither schedule
  // wrote into the spare floats.
  EXPECT_TRUE(pooled.SameBits(single));
  EXPECT_TRUE(pooled.PaddingIntact());
  vox::testing::ExpectPoolResourcesReleased();
}

// 5 sizes, 7 radii and 4 worker counts make 140 cases. They include lines of a single sample, and
// a radius of 40 that is longer than the longest side, 37.
INSTANTIATE_TEST_SUITE_P(
    SizesRadiiWorkers, PooledMatchesSingleTest,
    ::testing::Combine(::testing::Values(Size{1, 37, 0}, Size{37, 1, 0}, Size{29, 7, 0},
                                         Size{7, 29, 0}, Size{13, 11, 3}),
                       ::testing::Values(Radii{0.5, 0.5}, Radii{1, 1}, Radii{2.5, 2.5}, Radii{7, 7},
                                         Radii{40, 40}, Radii{2.5, 7}, Radii{40, 1}),
                       ::testing::Values(1, 2, 3, 16)));

// ---- every lane kernel against the scalar sample --------------------------------

// Rows then columns, every sample through FilterSample from a copy of its line.
void ScalarSmooth(HeightImage& image, double radius_x, double radius_y) {
  const std::int32_t width = image.world()->width;
  const std::int32_t height = image.world()->height;
  // Rows come first and columns then read the result of the row pass. Floating-point rounding
  // depends on that order, so a bit-for-bit reference has to keep it.
  for (const bool rows : {true, false}) {
    // With a NaN radius the comparison inside std::min is false and the first argument comes back,
    // so NaN reaches the next test and is skipped there.
    const double radius = std::min(rows ? radius_x : radius_y, kMaxSmoothingRadius);
    // Written as a negation so that NaN is skipped along with zero and negative radii; `radius <=
    // 0.0` would let NaN through to the cast below.
    if (!(radius > 0.0)) continue;
    // A radius of 0.5 gives 1 tap, 2.5 gives 3 and 7 gives 8.
    const auto taps = static_cast<std::int32_t>(std::floor(radius)) + 1;
    std::vector<float> weights(static_cast<std::size_t>(taps) + 2), tails(weights.size());
    BuildBlurKernel(weights.data(), tails.data(), static_cast<float>(radius), taps);
    const std::int32_t length = rows ? width : height;
    std::vector<float> line(static_cast<std::size_t>(length));
    for (std::int32_t index = 0; index < (rows ? height : width); ++index) {
      // Returns a reference, so the same lambda reads the line out and writes the results back,
      // along a row or down a column.
      const auto at = [&](std::int32_t i) -> float& {
        return rows ? image.At(i, index) : image.At(index, i);
      };
      // The whole line is copied before the first write, because later samples need neighbours
      // that have already been overwritten in the image.
      for (std::int32_t i = 0; i < length; ++i) line[i] = at(i);
      for (std::int32_t i = 0; i < length; ++i) {
        at(i) = FilterSample(i, length, line.data(), weights.data(), tails.data(), taps);
      }
    }
  }
}

enum class LaneSet { kSse2, kAvx2 };
void PrintTo(LaneSet set, std::ostream* os) {
  *os << (set == LaneSet::kSse2 ? "sse2" : "avx2");
}

class LaneKernelTest
    : public SmoothingTest,
      public ::testing::WithParamInterface<std::tuple<LaneSet, Size, Radii, std::int32_t>> {};

TEST_P(LaneKernelTest, EqualsFilterSampleBitForBit) {
  const auto [set, size, radii, workers] = GetParam();
  // The SSE2 kernel comes as a reference and is there in each run; the AVX2 one is a pointer that
  // is null where the processor lacks it, and the case is then skipped instead of failed.
  const LaneKernel* kernel = set == LaneSet::kSse2 ? &Sse2Lanes() : Avx2Lanes();
  if (kernel == nullptr) GTEST_SKIP() << "this processor has no AVX2";
  HeightImage reference(size.width, size.height, size.pad);
  HeightImage pooled(reference);
  HeightImage single(reference);
  // Runs after both copies were taken, so they still hold the unsmoothed input.
  ScalarSmooth(reference, radii.x, radii.y);

  EXPECT_EQ(SmoothPooled(radii.x, radii.y, pooled.world(), workers, *kernel), 0);
  EXPECT_EQ(SmoothSingle(radii.x, radii.y, single.world(), *kernel), 0);
  EXPECT_TRUE(pooled.SameBits(reference));
  EXPECT_TRUE(single.SameBits(reference));
  EXPECT_TRUE(pooled.PaddingIntact());
  vox::testing::ExpectPoolResourcesReleased();
}

// Lines shorter than one group and than the kernel, blocks short of their lanes,
// radii that reach past both edges, and more workers than blocks.
INSTANTIATE_TEST_SUITE_P(
    SetsSizesRadiiWorkers, LaneKernelTest,
    ::testing::Combine(::testing::Values(LaneSet::kSse2, LaneSet::kAvx2),
                       ::testing::Values(Size{1, 1, 0}, Size{3, 37, 1}, Size{37, 3, 0},
                                         Size{29, 17, 0}, Size{64, 40, 0}, Size{101, 19, 5}),
                       ::testing::Values(Radii{0.5, 0.5}, Radii{2.5, 7}, Radii{7, 2.5},
                                         Radii{40, 40}, Radii{1000, 1000}),
                       ::testing::Values(1, 3, 16)));

// ---- what the passes compute -----------------------------------------------------

std::int32_t Taps(double radius) {
  // Same count as in ScalarSmooth: 1.0 gives 2 and 2.5 gives 3. The cast drops nothing more, since
  // floor has already made the value whole.
  return static_cast<std::int32_t>(std::floor(radius)) + 1;
}

// Clamp-to-edge smoothing of one line of `image`, each tap read separately.
void ReferenceLine(HeightImage& image, double radius, bool rows, std::int32_t index) {
  const std::int32_t taps = Taps(radius);
  // BuildBlurKernel takes both arrays, but the sum below reads the weights alone, at indices 0 to
  // taps.
  std::vector<float> weights(taps + 2), tails(taps + 2);
  BuildBlurKernel(weights.data(), tails.data(), static_cast<float>(radius), taps);
  const std::int32_t length = rows ? image.world()->width : image.world()->height;
  std::vector<float> line(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i)
    line[i] = rows ? image.At(i, index) : image.At(index, i);
  for (std::int32_t i = 0; i < length; ++i) {
    double sum = 0.0;
    // The kernel is symmetric, so the weight is looked up by distance. With 3 taps on a line of 6,
    // sample 0 reads index 0 for j = -3 to 0, and sample 5 reads index 5 for j = 0 to 3.
    for (std::int32_t j = -taps; j <= taps; ++j) {
      sum += static_cast<double>(weights[static_cast<std::size_t>(std::abs(j))]) *
             static_cast<double>(line[static_cast<std::size_t>(std::clamp(i + j, 0, length - 1))]);
    }
    (rows ? image.At(i, index) : image.At(index, i)) = static_cast<float>(sum);
  }
}

// The two radii differ, so a pass that took the wrong one would miss the reference.
TEST_F(SmoothingTest, RowsTakeTheHorizontalRadiusAndColumnsTheVertical) {
  HeightImage image(8, 6, 3);
  HeightImage reference(image);
  // All rows are finished before any column starts, since the columns must read smoothed rows.
  for (std::int32_t y = 0; y < 6; ++y) ReferenceLine(reference, 1.0, true, y);
  for (std::int32_t x = 0; x < 8; ++x) ReferenceLine(reference, 2.5, false, x);

  EXPECT_EQ(SmoothSingle(1.0, 2.5, image.world()), 0);
  for (std::int32_t y = 0; y < 6; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      // A tolerance and not equal bits: the reference adds each tap in double, so its rounding
      // differs from that of the passes.
      EXPECT_NEAR(image.At(x, y), reference.At(x, y), 4e-6) << x << "," << y;
    }
  }
  EXPECT_TRUE(image.PaddingIntact());
}

enum class Schedule { kSingle, kPooled };
void PrintTo(Schedule schedule, std::ostream* os) {
  *os << (schedule == Schedule::kSingle ? "single" : "pooled");
}

// Lets one test body run under both schedules; the pooled one gets 3 workers.
std::uint8_t Smooth(Schedule schedule, double radius_x, double radius_y, HeightImage& image) {
  return schedule == Schedule::kSingle ? SmoothSingle(radius_x, radius_y, image.world())
                                       : SmoothPooled(radius_x, radius_y, image.world(), 3);
}

class ScheduleTest : public SmoothingTest, public ::testing::WithParamInterface<Schedule> {};

TEST_P(ScheduleTest, RadiusAboveTheLimitActsAsTheLimit) {
  // The three images start out equal, so any difference at the end comes from the radius.
  HeightImage beyond(9, 5, 1);
  HeightImage limit(beyond);
  HeightImage below(beyond);
  EXPECT_EQ(Smooth(GetParam(), 1500, 2e6, beyond), 0);
  EXPECT_EQ(Smooth(GetParam(), 1000, 1000, limit), 0);
  EXPECT_EQ(Smooth(GetParam(), 999, 999, below), 0);
  EXPECT_TRUE(beyond.SameBits(limit));
  // Without this, a kernel that had stopped changing with the radius well below 1000 would pass
  // the check above with no limit in place.
  EXPECT_FALSE(below.SameBits(limit)) << "the limit must matter at all";
}

TEST_P(ScheduleTest, PassesWithoutRadiusAreSkipped) {
  struct Case {
    double x, y;
  };
  const HeightImage original(11, 7, 2);
  for (const Case c : {Case{0, 2.5}, Case{-3, 2.5}, Case{2.5, 0}, Case{2.5, -1}, Case{0, 0},
                       Case{-1, -2}, Case{std::numeric_limits<double>::quiet_NaN(), 2.5}}) {
    HeightImage image(original);
    HeightImage expected(original);
    // False for NaN as well as for zero and negative values, which is why the NaN case expects a
    // column pass alone.
    const bool rows = c.x > 0;
    const bool columns = c.y > 0;
    // The expected image is built from the separate passes, in the order rows then columns.
    if (rows) SmoothRows(c.x, expected.world());
    if (columns) SmoothColumns(c.y, expected.world());

    const std::uint8_t result = Smooth(GetParam(), c.x, c.y, image);
    EXPECT_TRUE(image.SameBits(expected)) << c.x << "," << c.y;
    // Single reports every skipped pass; pooled only when nothing ran.
    const bool reported = GetParam() == Schedule::kSingle ? !(rows && columns) : !(rows || columns);
    // With radii 0 and 2.5 the single schedule returns 1 and the pooled one 0, though both smooth
    // the columns. With 0 and 0 both return 1.
    EXPECT_EQ(result, reported ? 1 : 0) << c.x << "," << c.y;
  }
  vox::testing::ExpectPoolResourcesReleased();
}

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduleTest,
                         ::testing::Values(Schedule::kSingle, Schedule::kPooled));

TEST_F(SmoothingTest, WorkerCountIsTheProcessorCountCappedAtSixteen) {
  struct Case {
    std::int32_t processors, workers;
  };
  for (const Case c : {Case{1, 1}, Case{5, 5}, Case{16, 16}, Case{64, 16}}) {
    PoolOsFaults faults;
    // Stands in for the machine's own count, so the cap can be tested on any processor.
    faults.processor_count = c.processors;
    SetPoolOsFaults(faults);
    EXPECT_EQ(SmoothingWorkerCount(), c.workers) << c.processors << " processors";
  }
  // The faked count of 64 from the last case must not reach the smoothing below, which picks its
  // own number of workers. The result has to equal the single-threaded one whatever that number
  // is.
  SetPoolOsFaults({});
  HeightImage image(31, 17);
  HeightImage expected(image);
  SmoothSingle(3, 5, expected.world());
  EXPECT_EQ(SmoothHeightField(3, 5, image.world()), 0);
  EXPECT_TRUE(image.SameBits(expected));
}

// The pool is one slot per process: a second user while a frame holds it
// (a host rendering two frames at once) smooths on its own thread, and the slot
// is free again afterwards, not before.
TEST_F(SmoothingTest, SmoothingWhileAFrameHoldsThePoolRunsOnTheCallingThread) {
  HeightImage image(23, 9, 1);
  HeightImage expected(image);
  SmoothSingle(2.5, 3.5, expected.world());
  {
    // Holds the slot until the end of this block; the block is there to end its life before
    // `after` is made.
    const FramePool frame(2);
    ASSERT_TRUE(frame.started());
    const FramePool second(3);
    EXPECT_FALSE(second.started());
    {
      // Ends while the frame still holds the slot; it had none to give back.
      const FramePool third(2);
      EXPECT_FALSE(third.started());
    }
    // Fails only if the destructor of `third` left the slot alone. Had it released a slot it never
    // held, this pool would start.
    const FramePool fourth(2);
    EXPECT_FALSE(fourth.started());
    // Finding the slot taken is no error: the result is 0 and the image is fully smoothed.
    EXPECT_EQ(SmoothPooled(2.5, 3.5, image.world(), 3), 0);
    EXPECT_TRUE(image.SameBits(expected));
    // The refused pools and the smoothing call asked for threads as well, so a count above 2 would
    // mean that one of them got some.
    EXPECT_EQ(GetPoolOsCounts().threads_created, 2) << "only the frame's pool";
  }
  // The frame was destroyed at the brace above, so the slot can be taken again.
  const FramePool after(2);
  EXPECT_TRUE(after.started());
}

// ---- allocation failure ----------------------------------------------------------

class SinglePassAllocationTest
    : public SmoothingTest,
      public ::testing::WithParamInterface<std::tuple<bool, std::int32_t>> {};

// Allocations 0, 1, 2 are the weights, the tails and the scratch.
TEST_P(SinglePassAllocationTest, LeavesTheImageUnchanged) {
  const auto [rows, failing] = GetParam();
  HeightImage image(10, 6, 2);
  const HeightImage original(image);
  PoolOsFaults faults;
  // Counted from 0, so the value 2 lets the weights and the tails succeed and fails the scratch.
  faults.fail_allocation_at = failing;
  SetPoolOsFaults(faults);
  const std::uint8_t result =
      rows ? SmoothRows(2.5, image.world()) : SmoothColumns(2.5, image.world());
  // A failed pass reports 1 and must not have written a sample, whichever of its three allocations
  // failed.
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(image.SameBits(original));
  vox::testing::ExpectPoolResourcesReleased();
}

INSTANTIATE_TEST_SUITE_P(Allocations, SinglePassAllocationTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0, 1, 2)));

TEST_F(SmoothingTest, SingleRunsTheOtherPassWhenOneCannotAllocate) {
  struct Case {
    std::int32_t failing;  // rows allocate 0..2, columns 3..5
    bool rows_ran;
  };
  // With allocation 2 failing, the rows stop at their scratch and the columns go on with 3, 4 and
  // 5. With 3 failing, the rows are already done and the columns stop at their weights.
  for (const Case c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{5, true}}) {
    HeightImage image(10, 6, 2);
    HeightImage expected(image);
    // The expected image holds just the surviving pass and is made before the fault is set, so its
    // own allocations succeed.
    if (c.rows_ran) {
      SmoothRows(1.5, expected.world());
    } else {
      SmoothColumns(4.0, expected.world());
    }
    PoolOsFaults faults;
    faults.fail_allocation_at = c.failing;
    SetPoolOsFaults(faults);
    // One lost pass is enough for a result of 1, even though the other pass has changed the image.
    EXPECT_EQ(SmoothSingle(1.5, 4.0, image.world()), 1) << "allocation " << c.failing;
    // Cleared inside the loop, or the next case would build its expected image under this fault.
    SetPoolOsFaults({});
    EXPECT_TRUE(image.SameBits(expected)) << "allocation " << c.failing;
  }
  vox::testing::ExpectPoolResourcesReleased();
}

class PooledAllocationTest : public SmoothingTest,
                             public ::testing::WithParamInterface<std::int32_t> {};

// Allocation 0 is the pool's records, then the weights, the tails and one
// scratch per worker: any of those failing means no smoothing at all.
TEST_P(PooledAllocationTest, AfterThePoolStartedNothingIsSmoothed) {
  HeightImage image(12, 9, 1);
  const HeightImage original(image);
  PoolOsFaults faults;
  faults.fail_allocation_at = GetParam();
  SetPoolOsFaults(faults);
  EXPECT_EQ(SmoothPooled(2.5, 3.5, image.world(), 3), 1);
  // Shows that the pool was up when the allocation failed. From then on there is no fallback to
  // one thread, unlike when the pool cannot start.
  EXPECT_EQ(GetPoolOsCounts().threads_created, 3);
  EXPECT_TRUE(image.SameBits(original));
  vox::testing::ExpectPoolResourcesReleased();
}

// With 3 workers, 1 and 2 are the weights and tails, and 3 to 5 the scratches. Allocation 0 stops
// the pool from starting and belongs to PoolStartFailureTest.
INSTANTIATE_TEST_SUITE_P(Allocations, PooledAllocationTest, ::testing::Values(1, 2, 3, 4, 5));

class PoolStartFailureTest : public SmoothingTest,
                             public ::testing::WithParamInterface<PoolOsFaults> {};

TEST_P(PoolStartFailureTest, RunsSingleThreaded) {
  HeightImage image(12, 9, 1);
  HeightImage expected(image);
  // Computed before the faults are set. A pool that cannot start must give this same result and
  // image, so the caller cannot tell the difference.
  const std::uint8_t expected_result = SmoothSingle(2.5, 3.5, expected.world());
  SetPoolOsFaults(GetParam());
  EXPECT_EQ(SmoothPooled(2.5, 3.5, image.world(), 4), expected_result);
  EXPECT_TRUE(image.SameBits(expected));
  vox::testing::ExpectPoolResourcesReleased();
}

// Each index counts from 0 and names the call that fails; -1 leaves that kind of call alone.
PoolOsFaults Failing(std::int32_t semaphore, std::int32_t thread, std::int32_t allocation,
                     std::uint32_t code) {
  PoolOsFaults faults;
  faults.fail_semaphore_at = semaphore;
  faults.fail_thread_at = thread;
  faults.fail_allocation_at = allocation;
  faults.error_code = code;
  return faults;
}

// The cases fail the first allocation, the first and the fourth semaphore, and the second and the
// third thread. The later ones leave a partly built pool to take down. The last case fails with
// error code 0, so the failure has to be noticed without a code.
INSTANTIATE_TEST_SUITE_P(Steps, PoolStartFailureTest,
                         ::testing::Values(Failing(-1, -1, 0, 8), Failing(0, -1, -1, 8),
                                           Failing(3, -1, -1, 8), Failing(-1, 1, -1, 8),
                                           Failing(-1, 2, -1, 0)));

}  // namespace
}  // namespace vox
