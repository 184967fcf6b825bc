// The 1-D filter: kernel values, one sample against a clamp-to-edge reference,
// and the lane kernels' blocks of rows and strided columns against FilterSample.
#include "render/blur_kernel.h"
#include "render/blur_lanes.h"

#include <ostream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <random>
#include <tuple>
#include <vector>

namespace vox {
namespace {

// The farthest offset that gets a weight: 0.5 gives 1 and 2.5 gives 3. An integer radius gets one
// more than it needs: 2.0 gives 3, and w[3] is 0.
std::int32_t Taps(double radius) {
  return static_cast<std::int32_t>(std::floor(radius)) + 1;
}

// Both arrays have taps + 2 entries, for indices 0 to taps + 1. They start at -1, a value no
// weight or tail has, so an entry that BuildBlurKernel leaves alone can be told from one it sets
// to zero.
struct Kernel {
  explicit Kernel(double radius)
      : taps(Taps(radius)), weights(taps + 2, -1.0f), tails(taps + 2, -1.0f) {
    BuildBlurKernel(weights.data(), tails.data(), static_cast<float>(radius), taps);
  }
  float Sample(std::int32_t index, const std::vector<float>& line) const {
    return FilterSample(index, static_cast<std::int32_t>(line.size()), line.data(), weights.data(),
                        tails.data(), taps);
  }
  // Must stay declared before the vectors: members are initialized in this order, and both sizes
  // are computed from taps.
  std::int32_t taps;
  std::vector<float> weights;
  std::vector<float> tails;
};

// ---- kernel ----------------------------------------------------------------------

struct KernelExample {
  double radius;
  std::vector<float> weights;  // w[0..taps+1], to about 6 digits
};
// gtest finds this by argument lookup and prints the radius in failure messages; without it the
// parameter would show as raw bytes.
void PrintTo(const KernelExample& c, std::ostream* os) {
  *os << "radius " << c.radius;
}

class KernelExampleTest : public ::testing::TestWithParam<KernelExample> {};

// The listed weights follow 1 - 3x² + 2x³ with x = j / (radius + 1), scaled to a sum of 1. For
// radius 1, j = 1 gives x = 0.5 and 0.5; dividing by 1 + 2 * 0.5 = 2 leaves w[0] = 0.5 and w[1] =
// 0.25.
TEST_P(KernelExampleTest, WeightsAndTails) {
  const KernelExample& example = GetParam();
  const Kernel kernel(example.radius);
  ASSERT_EQ(kernel.weights.size(), example.weights.size());
  for (std::size_t j = 0; j < example.weights.size(); ++j) {
    EXPECT_NEAR(kernel.weights[j], example.weights[j], 1e-6) << "w[" << j << "]";
  }
  // Exact, not near: the closing entry has to be written as zero over the -1 fill.
  EXPECT_EQ(kernel.weights.back(), 0.0f);
  EXPECT_EQ(kernel.tails[0], -1.0f) << "T[0] is not part of the kernel";
  // T[j] is the sum of the weights from j outwards, checked as T[j] - T[j+1] = w[j]. At j = taps +
  // 1 there is no next entry, so 0 stands in for it. For radius 1, T[1] is 0.25 and T[2] is 0.
  for (std::int32_t j = 1; j <= kernel.taps + 1; ++j) {
    EXPECT_NEAR(kernel.tails[j] - (j <= kernel.taps ? kernel.tails[j + 1] : 0.0f),
                kernel.weights[j], 1e-7)
        << "T[" << j << "]";
  }
  // The centre plus both sides must make 1, or smoothing would change the overall height.
  EXPECT_NEAR(kernel.weights[0] + 2.0f * kernel.tails[1], 1.0f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Radii, KernelExampleTest,
    ::testing::Values(KernelExample{1.0, {0.5f, 0.25f, 0.0f, 0.0f}},
                      KernelExample{2.0, {0.333333f, 0.246914f, 0.086420f, 0.0f, 0.0f}},
                      KernelExample{2.5, {0.285595f, 0.228976f, 0.112406f, 0.015820f, 0.0f}},
                      KernelExample{0.5, {0.658537f, 0.170732f, 0.0f}},
                      // An integer radius ends on a zero tap.
                      KernelExample{3.0, {0.25f, 0.210938f, 0.125f, 0.039062f, 0.0f, 0.0f}}));

// ---- one sample ------------------------------------------------------------------

// Every tap read separately from the clamped position, in double.
double ReferenceSample(const Kernel& kernel, const std::vector<float>& line, std::int32_t index) {
  // The line must not be empty: last would be -1, and std::clamp needs its upper bound not below
  // the lower one.
  const auto last = static_cast<std::int32_t>(line.size()) - 1;
  double sum = 0.0;
  for (std::int32_t j = -kernel.taps; j <= kernel.taps; ++j) {
    // Offsets past an end read the end sample again. With two samples, index 0 and radius 1, the
    // positions are 0, 0, 0, 1, 1 under weights 0, 0.25, 0.5, 0.25, 0.
    const std::int32_t position = std::clamp(index + j, 0, last);
    sum += static_cast<double>(kernel.weights[static_cast<std::size_t>(std::abs(j))]) *
           static_cast<double>(line[static_cast<std::size_t>(position)]);
  }
  return sum;
}

struct SampleCase {
  std::int32_t length;
  double radius;
};

class FilterSampleTest : public ::testing::TestWithParam<std::tuple<std::int32_t, double>> {
 protected:
  // Combine delivers plain tuples; this gives their two parts names.
  static SampleCase Case() { return {std::get<0>(GetParam()), std::get<1>(GetParam())}; }
};

TEST_P(FilterSampleTest, MatchesClampToEdgeReference) {
  const SampleCase c = Case();
  std::mt19937 random(17);
  std::uniform_real_distribution<float> height(-0.25f, 1.0f);
  std::vector<float> line(static_cast<std::size_t>(c.length));
  for (float& value : line) value = height(random);
  const Kernel kernel(c.radius);
  for (std::int32_t i = 0; i < c.length; ++i) {
    // The tolerance covers the rounding of float weights and sums against a reference added up in
    // double.
    EXPECT_NEAR(kernel.Sample(i, line), ReferenceSample(kernel, line, i), 2e-6) << "index " << i;
  }
}

// The processor's flags as the system lists them, when it does.
bool ListedFlag(const std::string& flag, bool* listed) {
  // Where the file does not exist, getline fails at once and the function ends with *listed false.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // rfind from position 0 is a starts-with test. The first such line decides, so one processor
    // stands for all of them.
    if (line.rfind("flags", 0) != 0) continue;
    *listed = true;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) {
      // Compares whole words, so a longer flag that merely contains the name does not count.
      if (word == flag) return true;
    }
    return false;
  }
  *listed = false;
  return false;
}

// Every kernel gives the same bits, so only the lanes' count shows which one
// the smoothing runs: the widest the processor and its system offer.
TEST(LaneChoiceTest, TheWidestLanesThisProcessorRunsAreChosen) {
  EXPECT_EQ(Sse2Lanes().lanes, 4);
  if (Avx2Lanes() != nullptr) {
    EXPECT_EQ(Avx2Lanes()->lanes, 8);
  }
  bool listed = false;
  const bool avx2 = ListedFlag("avx2", &listed);
  // The checks above have already run; what follows needs the system's list to compare with.
  if (!listed) GTEST_SKIP() << "the system lists no processor flags";
  ASSERT_EQ(Avx2Lanes() != nullptr, avx2);
  EXPECT_EQ(BestLanes().lanes, avx2 ? 8 : 4);
  // Compares the functions as well, since an equal lane count alone would not show that the same
  // kernel was chosen.
  EXPECT_EQ(BestLanes().smooth_block, avx2 ? Avx2Lanes()->smooth_block : Sse2Lanes().smooth_block);
}

// Every lane kernel sums edge and interior samples in groups: it must give
// every sample of every line exactly as FilterSample does, with any number of
// lines in the block, whether the lines are rows or columns.
TEST_P(FilterSampleTest, LaneBlocksEqualEverySampleBitForBit) {
  const SampleCase c = Case();
  const Kernel kernel(c.radius);
  // Lies outside the sample range of -0.25 to 1 and is exact in float, so it cannot be taken for a
  // sample and can be compared with ==.
  const float kSentinel = -12345.5f;
  std::vector<const LaneKernel*> lane_kernels{&Sse2Lanes()};
  if (Avx2Lanes() != nullptr) lane_kernels.push_back(Avx2Lanes());
  for (const LaneKernel* lanes : lane_kernels) {
    // Runs through every line count up to a full panel, so groups that fill only part of the lanes
    // are covered.
    for (std::int32_t lines = 1; lines <= kPanelGroups * lanes->lanes; ++lines) {
      for (const bool rows : {true, false}) {
        // Lines `apart` floats apart, samples `step` floats apart, a gap of
        // sentinels around each so that a stray write shows.
        const std::ptrdiff_t step = rows ? 1 : lines + 3;
        // Three columns have step 6: samples at 0 to 2, sentinels at 3 to 5, then the next
        // samples. Rows of length 5 start 7 apart, with two sentinels between them.
        const std::ptrdiff_t apart = rows ? c.length + 2 : 1;
        std::vector<float> image(static_cast<std::size_t>(lines * apart + c.length * step),
                                 kSentinel);
        // Seeded by the line count alone, so rows and columns of the same count smooth the same
        // values.
        std::mt19937 random(static_cast<std::uint32_t>(23 + lines));
        std::uniform_real_distribution<float> height(-0.25f, 1.0f);
        // smooth_block overwrites the image in place, so the expected values need an untouched
        // copy of the input.
        std::vector<std::vector<float>> original(static_cast<std::size_t>(lines));
        for (std::int32_t k = 0; k < lines; ++k) {
          for (std::int32_t i = 0; i < c.length; ++i) {
            original[k].push_back(height(random));
            image[static_cast<std::size_t>(k * apart + i * step)] = original[k].back();
          }
        }
        std::vector<float> scratch(LaneScratchFloats(c.length, c.length));
        const LaneBlock block{image.data(),
                              apart,
                              step,
                              lines,
                              c.length,
                              scratch.data(),
                              kernel.weights.data(),
                              kernel.tails.data(),
                              kernel.taps};
        lanes->smooth_block(block);
        std::vector<bool> in_line(image.size(), false);
        for (std::int32_t k = 0; k < lines; ++k) {
          for (std::int32_t i = 0; i < c.length; ++i) {
            const auto at = static_cast<std::size_t>(k * apart + i * step);
            in_line[at] = true;
            const float expected = kernel.Sample(i, original[k]);
            // memcmp asks for equal bits; == would let -0.0 pass for 0.0.
            ASSERT_EQ(std::memcmp(&image[at], &expected, sizeof(float)), 0)
                << lanes->lanes << " lanes, " << lines << (rows ? " rows" : " columns") << ", line "
                << k << ", index " << i;
          }
        }
        for (std::size_t at = 0; at < image.size(); ++at) {
          if (!in_line[at]) {
            ASSERT_EQ(image[at], kSentinel) << "between samples, at " << at;
          }
        }
      }
    }
  }
}

// Holds only if the weights used at each index sum to 1, including where taps are clamped at one
// end or both.
TEST_P(FilterSampleTest, ConstantLineStaysConstant) {
  const SampleCase c = Case();
  const std::vector<float> line(static_cast<std::size_t>(c.length), 0.7f);
  const Kernel kernel(c.radius);
  for (std::int32_t i = 0; i < c.length; ++i) {
    EXPECT_NEAR(kernel.Sample(i, line), 0.7f, 1e-6) << "index " << i;
  }
}

// Lines from one sample up to longer than the kernel, radii from below one tap to
// far beyond the line.
INSTANTIATE_TEST_SUITE_P(LengthsAndRadii, FilterSampleTest,
                         ::testing::Combine(::testing::Values(1, 2, 3, 5, 17, 96, 203),
                                            ::testing::Values(0.5, 1.0, 2.5, 7.0, 40.0)));

TEST(FilterSampleWorkedTest, RadiusOneIsOneTwoOne) {
  const Kernel kernel(1.0);
  const std::vector<float> spike{0, 0, 4, 0, 0};
  const float expected[] = {0, 1, 2, 1, 0};
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(kernel.Sample(i, spike), expected[i]);

  const std::vector<float> pair{8, 4};
  // The tap that falls off the end adds its 0.25 to the edge sample's 0.5: 0.75 * 8 + 0.25 * 4 =
  // 7, and 5 at the other end.
  EXPECT_FLOAT_EQ(kernel.Sample(0, pair), 0.75f * 8 + 0.25f * 4);
  EXPECT_FLOAT_EQ(kernel.Sample(1, pair), 0.25f * 8 + 0.75f * 4);
}

// All taps land on the same sample, up to 2003 of them for radius 1000, so this also bounds the
// rounding error of a very long kernel.
TEST(FilterSampleWorkedTest, SingleSampleLineIsUnchanged) {
  for (double radius : {0.5, 1.0, 2.5, 7.0, 40.0, 1000.0}) {
    const Kernel kernel(radius);
    const std::vector<float> line{0.7f};
    EXPECT_NEAR(kernel.Sample(0, line), 0.7f, 1e-6) << "radius " << radius;
  }
}

}  // namespace
}  // namespace vox
