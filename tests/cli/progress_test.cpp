// The progress line: never wider than the terminal, and what it says.
#include "cli/progress.h"

#include <ostream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vox::cli {
namespace {

struct LineCase {
  const char* name;
  ProgressState state;
  const char* expected;  // at 100 columns
};
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgressLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, FitsEveryWidthAndSaysWhereItIs) {
  const ProgressState& state = GetParam().state;
  EXPECT_EQ(ProgressLine(state, 100), GetParam().expected);
  // One column is left free: a line as wide as the terminal wraps on some.
  for (int width = 0; width <= 130; ++width) {
    const std::string line = ProgressLine(state, width);
    ASSERT_LE(static_cast<int>(line.size()), std::max(width - 1, 0)) << width << ": " << line;
    ASSERT_EQ(line.find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, ProgressLineTest,
    testing::Values(
        LineCase{"first_frame_starting",
                 {.sequence = true, .frame = 10, .index = 0, .count = 48},
                 "frame 10 (1 of 48)    0%  [..............................]  0:00 elapsed"},
        LineCase{
            "half_way_through_the_third",
            {.sequence = true, .frame = 12, .index = 2, .count = 48, .fraction = 0.5, .elapsed = 5},
            "frame 12 (3 of 48)   50%  [###############...............]  0:05 elapsed  "
            "2.0 s/frame  1:31 left"},
        LineCase{"fast_frames",
                 {.sequence = true,
                  .frame = 99,
                  .index = 99,
                  .count = 100,
                  .fraction = 0,
                  .elapsed = 9.9},
                 "frame 99 (100 of 100)    0%  [............................]  0:10 elapsed  "
                 "10.0 frames/s  0:00 left"},
        LineCase{"single_image",
                 {.fraction = 0.25, .elapsed = 3},
                 " 25%  [#######.......................]  0:03 elapsed  0:09 left"}));

TEST(ProgressLineTest, NarrowTerminalsDropWholePartsFirst) {
  const ProgressState state{
      .sequence = true, .frame = 12, .index = 2, .count = 48, .fraction = 0.5, .elapsed = 5};
  EXPECT_EQ(ProgressLine(state, 60), "frame 12 (3 of 48)   50%  [###...]  0:05 elapsed  1:31 left");
  EXPECT_EQ(ProgressLine(state, 40), "frame 12 (3 of 48)   50%  0:05 elapsed");
  EXPECT_EQ(ProgressLine(state, 12), "frame 12 (3");
}

struct ClockCase {
  double seconds;
  const char* clock;
  const char* duration;
};
void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << c.seconds;
}

class ClockTextTest : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockTextTest, ReadsAsAClock) {
  EXPECT_EQ(ClockText(GetParam().seconds), GetParam().clock);
  EXPECT_EQ(DurationText(GetParam().seconds), GetParam().duration);
}

INSTANTIATE_TEST_SUITE_P(
    Times, ClockTextTest,
    testing::Values(ClockCase{0, "0:00", "0.00 s"}, ClockCase{0.123, "0:00", "0.12 s"},
                    ClockCase{59.4, "0:59", "59.4 s"}, ClockCase{61, "1:01", "1:01"},
                    ClockCase{3723, "1:02:03", "1:02:03"}, ClockCase{-2, "0:00", "0.00 s"}));

struct SummaryCase {
  long count;
  double elapsed;
  const char* expected;
};
void PrintTo(const SummaryCase& c, std::ostream* os) {
  *os << c.count << " in " << c.elapsed << " s";
}

class SummaryLineTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryLineTest, SaysWhatWasWrittenAndTheRatePerFrame) {
  EXPECT_EQ(SummaryLine(GetParam().count, GetParam().elapsed, "o.1.png", "o.9.png"),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SummaryLineTest,
    testing::Values(
        SummaryCase{0, 0.5, "voxamere: no frame written, 0.50 s"},
        SummaryCase{1, 3, "voxamere: wrote o.1.png in 3.0 s"},
        SummaryCase{71, 4.33, "voxamere: 71 frames in 4.3 s (16.4 frames/s), o.1.png to o.9.png"},
        SummaryCase{2, 2, "voxamere: 2 frames in 2.0 s (1.0 s/frame), o.1.png to o.9.png"},
        SummaryCase{3, 93, "voxamere: 3 frames in 1:33 (31.0 s/frame), o.1.png to o.9.png"}));

// Timings with -v are whole lines, one per frame; off a terminal the frame log
// has the summary.
TEST(ProgressReportTest, VerboseLinesWithoutABar) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ProgressReport report(true, false, true, out);
    for (long f = 0; f < 2; ++f) {
      report.FrameStarted(f + 4, f, 2);
      report.FrameProgress(0.5);
      report.FrameWritten(f + 4, "o." + std::to_string(f + 4) + ".png", {0.001, 0.25, 0.002});
    }
    report.Finished(2, "o.4.png", "o.5.png");
  }
  std::rewind(out);
  char text[512] = {};
  const std::size_t size = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  const std::string written(text, size);
  EXPECT_EQ(written.find('\r'), std::string::npos) << written;
  EXPECT_NE(written.find("frame 4: read 1 ms, render 250 ms, write 2 ms -> o.4.png\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("frame 5: read 1 ms"), std::string::npos) << written;
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
}

}  // namespace
}  // namespace vox::cli
