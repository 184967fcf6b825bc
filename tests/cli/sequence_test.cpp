// Frame patterns and frame lists of image sequences.
#include "cli/sequence.h"

#include <ostream>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "cli/errors.h"

namespace vox::cli {
namespace {

// One row: ExpandFrame given this pattern and frame must return exactly the expected text,
// directories included.
struct ExpandCase {
  const char* pattern;
  long frame;
  const char* expected;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ExpandCase. Without it, a failing row is shown as raw bytes.
void PrintTo(const ExpandCase& c, std::ostream* os) {
  *os << c.pattern << " @" << c.frame;
}

class ExpandFrameTest : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandFrameTest, ReplacesEveryPattern) {
  const ExpandCase& c = GetParam();
  // A row needs at least one real pattern to pass here. Names that hold nothing but escapes belong
  // in FramePatternTest below.
  EXPECT_TRUE(HasFramePattern(c.pattern));
  EXPECT_EQ(ExpandFrame(c.pattern, c.frame), c.expected);
}

// The length of a run of # or @ is its smallest width, and each run is padded on its own:
// dir#/f.## at frame 3 gives dir3/f.03. A percent sign before %, @ or # yields that character
// itself, so logo%@2x keeps its @ while %04d in the same name still becomes 0003.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ExpandFrameTest,
    testing::Values(ExpandCase{"in.####.png", 7, "in.0007.png"},
                    ExpandCase{"in.#.png", 12, "in.12.png"},  // wider than its padding
                    ExpandCase{"in.%04d.png", 7, "in.0007.png"},
                    ExpandCase{"in.@@@@.png", 1001, "in.1001.png"},
                    ExpandCase{"in.@.png", 7, "in.7.png"}, ExpandCase{"in.%d.png", 42, "in.42.png"},
                    ExpandCase{"dir#/f.##.exr", 3, "dir3/f.03.exr"},
                    ExpandCase{"100%%-%03d.tif", 5, "100%-005.tif"},
                    ExpandCase{"logo%@2x.%04d.png", 3, "logo@2x.0003.png"},
                    ExpandCase{"take%#1.##.exr", 3, "take#1.03.exr"},
                    ExpandCase{"out.%010d.png", 3, "out.0000000003.png"},
                    ExpandCase{"out.%012d.png", 123, "out.000000000123.png"}));

TEST(FramePatternTest, PlainNamesHaveNone) {
  // %0d has a zero but no width, and a width of 100 is turned down although 12 is accepted above.
  // Neither may count as a pattern.
  for (const char* path : {"in.png", "100%.png", "a%%b.png", "%x.png", "%0d.png", "%0100d.png",
                           "logo%@2x.png", "take%#1.exr"}) {
    EXPECT_FALSE(HasFramePattern(path)) << path;
  }
}

// Escapes mean the same with or without a frame pattern.
TEST(FramePatternTest, EscapesResolveWithoutAPattern) {
  // Frame 0 must not show up in any of these results. The last two rows agree on purpose: a
  // doubled percent and a lone one before the dot both give a single percent.
  EXPECT_EQ(FramePath("logo%@2x.png", 0), "logo@2x.png");
  EXPECT_EQ(FramePath("take%#1.exr", 0), "take#1.exr");
  EXPECT_EQ(FramePath("100%%.png", 0), "100%.png");
  EXPECT_EQ(FramePath("100%.png", 0), "100%.png");
}

struct SpecCase {
  const char* text;
  std::vector<long> frames;
};
void PrintTo(const SpecCase& c, std::ostream* os) {
  *os << c.text;
}

// Both ends are included, so Span(3, 10) holds 8 frames. It only counts up: a first above last
// gives an empty list, which is why descending rows spell out their frames.
std::vector<long> Span(long first, long last) {
  std::vector<long> frames;
  for (long f = first; f <= last; ++f) frames.push_back(f);
  return frames;
}

class FrameSpecTest : public testing::TestWithParam<SpecCase> {};

TEST_P(FrameSpecTest, ListsTheFramesInTheOrderGiven) {
  EXPECT_EQ(ParseFrameSpec(GetParam().text), GetParam().frames);
}

// A repeated frame keeps its first place, so 7,3,7,1 gives 7, 3, 1. The & joins whole comma lists
// and the leftmost list sets the order: 9-1 cut by 2-4,8 leaves 8, 4, 3, 2, and cutting that by
// 1-3 leaves 3, 2.
INSTANTIATE_TEST_SUITE_P(
    Lists, FrameSpecTest,
    testing::Values(SpecCase{"4", {4}}, SpecCase{"3-10", Span(3, 10)},
                    SpecCase{"1001-1013x4,1200", {1001, 1005, 1009, 1013, 1200}},
                    SpecCase{"1-10:4", {1, 5, 9}},  // the step stops before passing the end
                    SpecCase{"1-2x5", {1}}, SpecCase{"5-2", {5, 4, 3, 2}},
                    SpecCase{"10-1x3", {10, 7, 4, 1}}, SpecCase{"7,3,7,1", {7, 3, 1}},
                    SpecCase{"1-5,3-7", Span(1, 7)}, SpecCase{"0", {0}},
                    SpecCase{"0-1000000000x1000000000", {0, 1000000000}},
                    // A chunk that runs past the shot keeps the shot's frames.
                    SpecCase{"1097-1104&1001-1100", Span(1097, 1100)},
                    SpecCase{"9-1&2-4,8&1-3", {3, 2}}));

struct SpecRefusal {
  const char* text;
  const char* message;  // part of the one-line message
};
void PrintTo(const SpecRefusal& c, std::ostream* os) {
  *os << c.text;
}

class FrameSpecRefusalTest : public testing::TestWithParam<SpecRefusal> {};

TEST_P(FrameSpecRefusalTest, SaysWhatIsWrong) {
  try {
    ParseFrameSpec(GetParam().text);
    // FAIL records the failure and leaves the test body. Without it, a spec that is wrongly
    // accepted would pass unnoticed. An exception of another type is not caught below, and
    // GoogleTest reports it as a failure.
    FAIL() << "accepted " << GetParam().text;
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// Both ends count, so 0-1000000 is 1000001 frames, one over the limit. 9223372036854775807 is the
// largest signed 64-bit value and the row after it is one more; both must get the range message,
// as must a step too long for any integer type.
INSTANTIATE_TEST_SUITE_P(
    Refusals, FrameSpecRefusalTest,
    testing::Values(SpecRefusal{"", "empty"}, SpecRefusal{"1,,2", "empty"},
                    SpecRefusal{"1,", "empty"}, SpecRefusal{"a-b", "is not a frame"},
                    SpecRefusal{"-3", "is not a frame"}, SpecRefusal{"1-", "is not a frame"},
                    SpecRefusal{"1-2-3", "is not a frame"}, SpecRefusal{"1.5-2", "is not a frame"},
                    SpecRefusal{"+1", "is not a frame"}, SpecRefusal{" 1", "is not a frame"},
                    SpecRefusal{"1-5x", "is not a frame"}, SpecRefusal{"1-5:-1", "is not a frame"},
                    SpecRefusal{"1-5x0", "step 0 is outside 1 to 1000000000"},
                    SpecRefusal{"1000000001", "frame 1000000001 is outside 0 to 1000000000"},
                    SpecRefusal{"0-9223372036854775807", "is outside 0 to 1000000000"},
                    SpecRefusal{"9223372036854775808", "is outside 0 to 1000000000"},
                    SpecRefusal{"1-9x99999999999999999999", "step 99999999999999999999 is outside"},
                    SpecRefusal{"0-1000000", "more than 1000000 frames"},
                    SpecRefusal{"1-3&5", "no frame is in every list"}));

TEST(FrameSpecMessageTest, QuotesTheListAndTheItem) {
  try {
    ParseFrameSpec("1-4,x");
    FAIL();
  } catch (const UsageError& e) {
    // The whole message is compared here, unlike the table above, so any change of wording has to
    // be made in this line too.
    EXPECT_EQ(std::string(e.what()),
              "--frames '1-4,x': 'x' is not a frame N, a range A-B or a stepped range A-BxS");
  }
}

struct FormatCase {
  std::vector<long> frames;
  const char* text;
};
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.text;
}

class FormatFrameSpecTest : public testing::TestWithParam<FormatCase> {};

// The text is used in both directions: it must be what the formatter writes, and the parser must
// turn it back into the same frames in the same order.
TEST_P(FormatFrameSpecTest, WritesShortListsThatReadBack) {
  EXPECT_EQ(FormatFrameSpec(GetParam().frames), GetParam().text);
  EXPECT_EQ(ParseFrameSpec(GetParam().text), GetParam().frames);
}

// It takes three evenly spaced frames to make a range. In 1, 3, 5, 6, 7 the run from the left
// takes 1-5x2, which leaves 6 and 7 as single frames rather than a range 5-7.
INSTANTIATE_TEST_SUITE_P(Lists, FormatFrameSpecTest,
                         testing::Values(FormatCase{{1005}, "1005"}, FormatCase{{1, 2}, "1,2"},
                                         FormatCase{Span(1, 3), "1-3"},
                                         FormatCase{{10, 7, 4, 1}, "10-1x3"},
                                         FormatCase{{9, 8, 7}, "9-7"},
                                         FormatCase{{1, 3, 5, 6, 7}, "1-5x2,6,7"},
                                         FormatCase{{4, 1, 2, 3}, "4,1-3"}));

TEST(FrameChunksTest, SplitsInOrderWithAShortLastChunk) {
  // Ten frames in fours make chunks of 4, 4 and 2. Each chunk is written as its own frame list and
  // ends in a newline, the last one included.
  EXPECT_EQ(FrameChunksText(Span(1, 10), 4), "1-4\n5-8\n9,10\n");
  EXPECT_EQ(FrameChunksText({1, 3, 5, 7, 9}, 2), "1,3\n5,7\n9\n");
  EXPECT_EQ(FrameChunksText(Span(1, 3), 8), "1-3\n");
}

}  // namespace
}  // namespace vox::cli
