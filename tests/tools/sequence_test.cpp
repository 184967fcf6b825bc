// Frame patterns and ranges of image sequences.
#include "tools/sequence.h"

#include <ostream>
#include <gtest/gtest.h>

#include "tools/errors.h"

namespace vox::cli {
namespace {

// The expected text is the whole path, so the parts around the pattern are checked as well.
struct ExpandCase {
  const char* pattern;
  long frame;
  const char* expected;
};
void PrintTo(const ExpandCase& c, std::ostream* os) {
  *os << c.pattern << " @" << c.frame;
}

class ExpandFrameTest : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandFrameTest, ReplacesEveryPattern) {
  const ExpandCase& c = GetParam();
  // Detection and expansion are checked on the same string, since the two have to agree on what
  // counts as a pattern.
  EXPECT_TRUE(HasFramePattern(c.pattern));
  EXPECT_EQ(ExpandFrame(c.pattern, c.frame), c.expected);
}

// A run of # gives the minimum width, so 7 in #### becomes 0007 while 12 in a single # stays 12.
// Runs in the directory and in the file name are filled separately, and %% turns into one percent
// sign.
INSTANTIATE_TEST_SUITE_P(Patterns, ExpandFrameTest,
                         testing::Values(ExpandCase{"in.####.png", 7, "in.0007.png"},
                                         ExpandCase{"in.#.png", 12,
                                                    "in.12.png"},  // wider than its padding
                                         ExpandCase{"in.%04d.png", 7, "in.0007.png"},
                                         ExpandCase{"in.%d.png", 42, "in.42.png"},
                                         ExpandCase{"dir#/f.##.exr", 3, "dir3/f.03.exr"},
                                         ExpandCase{"100%%-%03d.tif", 5, "100%-005.tif"}));

TEST(FramePatternTest, PlainNamesHaveNone) {
  // A percent sign before a dot, an escaped one, another conversion, and a zero flag without a
  // width.
  for (const char* path : {"in.png", "100%.png", "a%%b.png", "%x.png", "%0d.png"}) {
    EXPECT_FALSE(HasFramePattern(path)) << path;
  }
}

TEST(FrameRangeTest, ReadsRangesAndSingleFrames) {
  const FrameRange range = ParseFrameRange("3-10");
  EXPECT_EQ(range.first, 3);
  EXPECT_EQ(range.last, 10);
  // Both ends are included: 10 - 3 + 1 = 8. A lone number is a range of one frame.
  EXPECT_EQ(range.count(), 8);
  EXPECT_EQ(ParseFrameRange("4").count(), 1);
}

TEST(FrameRangeTest, RefusesMalformedRanges) {
  // Empty, not numeric, reversed, without a start, without an end, with a third part, and
  // fractional.
  for (const char* text : {"", "a-b", "5-2", "-3", "1-", "1-2-3", "1.5-2"}) {
    EXPECT_THROW(ParseFrameRange(text), UsageError) << text;
  }
}

}  // namespace
}  // namespace vox::cli
