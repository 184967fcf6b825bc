// The progress line: never wider than the terminal, and what it says.
#include "cli/progress.h"

#include <ostream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "cli/frame_log.h"

namespace vox::cli {
namespace {

// Pins down the texts shown during and after a run: the progress line, clock and duration texts,
// the closing summary and the log lines used without a bar. The first half calls the formatting
// functions directly with fixed states and compares whole strings. The second half drives
// ProgressReport and FrameLog into a temporary file, reads it back through Contents, and for a bar
// splits it into its redraws. The bar tests supply their own clock, so times and rates come out
// the same on any machine.
struct LineCase {
  const char* name;
  ProgressState state;
  const char* expected;  // at 100 columns
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name, not the bytes of
// the struct, so it must stay in the namespace of LineCase.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgressLineTest : public testing::TestWithParam<LineCase> {};

// The index counts from zero, so this is frame 3 of 48 with 2.5 frames done: 2.5 / 48 is 5%, 5 s /
// 2.5 is 2.0 s/frame, and the other 45.5 frames need 91 s, shown as 1:31.
constexpr ProgressState kHalfWayThroughTheThird{.sequence = true,
                                                .frame = 12,
                                                .frame_digits = 2,
                                                .index = 2,
                                                .count = 48,
                                                .stage = Stage::kRender,
                                                .fraction = 0.5,
                                                .elapsed = 5};

TEST_P(ProgressLineTest, FitsEveryWidthAndSaysWhereItIs) {
  const ProgressState& state = GetParam().state;
  EXPECT_EQ(ProgressLine(state, 100), GetParam().expected);
  // One column is left free: a line as wide as the terminal wraps on some.
  for (int width = 0; width <= 130; ++width) {
    const std::string line = ProgressLine(state, width);
    // The size in bytes equals the columns because the line is plain ASCII. Widths 0 and 1 leave
    // no usable column, so the line must be empty there.
    ASSERT_LE(static_cast<int>(line.size()), std::max(width - 1, 0)) << width << ": " << line;
    ASSERT_EQ(line.find('\n'), std::string::npos);
  }
}

// The bar takes up what the other parts leave of 99 columns: fast_frames needs three more digits
// than the third-frame case, so its bar shrinks from 20 cells to 17. Before anything is done there
// is no rate, and blanks and --:-- hold its place. A single image has a bar of 30 cells, of which
// 25% fills 7, rounded down. With a fraction of 1 the line still says 99%, as the file is being
// written.
INSTANTIATE_TEST_SUITE_P(
    States, ProgressLineTest,
    testing::Values(
        LineCase{"first_frame_starting",
                 {.sequence = true, .frame = 10, .frame_digits = 2, .index = 0, .count = 48},
                 "frame 10 ( 1 of 48)  read     0%  [....................]   0:00 elapsed"
                 "                  --:-- left"},
        LineCase{"half_way_through_the_third", kHalfWayThroughTheThird,
                 "frame 12 ( 3 of 48)  render   5%  [#...................]   0:05 elapsed"
                 "     2.0 s/frame   1:31 left"},
        LineCase{"fast_frames",
                 {.sequence = true,
                  .frame = 99,
                  .frame_digits = 3,
                  .index = 99,
                  .count = 100,
                  .fraction = 0,
                  .elapsed = 9.9},
                 "frame  99 (100 of 100)  read    99%  [################.]   0:10 elapsed"
                 "   10.0 frames/s   0:00 left"},
        LineCase{"single_image",
                 {.stage = Stage::kRender, .fraction = 0.25, .elapsed = 3},
                 "render  25%  [#######.......................]   0:03 elapsed   0:09 left"},
        LineCase{"single_image_written",
                 {.stage = Stage::kWrite, .fraction = 1, .elapsed = 3},
                 "write   99%  [#############################.]   0:03 elapsed   0:00 left"}));

TEST(ProgressLineTest, NarrowTerminalsDropWholePartsFirst) {
  const ProgressState& state = kHalfWayThroughTheThird;
  EXPECT_EQ(ProgressLine(state, 100),
            "frame 12 ( 3 of 48)  render   5%  [#...................]   0:05 elapsed     2.0 "
            "s/frame   1:31 left");
  // Without the bar the line takes 75 of the 79 usable columns; the four left would hold the bar's
  // brackets and spacing but no cell.
  EXPECT_EQ(ProgressLine(state, 80),
            "frame 12 ( 3 of 48)  render   5%   0:05 elapsed     2.0 s/frame   1:31 left");
  // The rate goes next: 75 columns do not fit into 63, but 59 do.
  EXPECT_EQ(ProgressLine(state, 64), "frame 12 ( 3 of 48)  render   5%   0:05 elapsed   1:31 left");
  // Then the time left goes, which brings 59 columns down to 47, within the 49 allowed.
  EXPECT_EQ(ProgressLine(state, 50), "frame 12 ( 3 of 48)  render   5%   0:05 elapsed");
  // When even the shortest form is too wide, it is cut after width - 1 characters, here 11.
  EXPECT_EQ(ProgressLine(state, 12), "frame 12 ( ");
}

// A line keeps its width from the first frame to the last, whatever the frame
// numbers' digits, the stage or the rate: the bar never jumps.
TEST(ProgressLineTest, EveryFrameOfARunHasTheSameWidth) {
  const std::vector<long> frames = {8, 9, 10, 100, 1001};
  // The digits come from the largest frame number, 1001, so frame 8 is padded to four places.
  const int digits = FrameDigits(frames);
  EXPECT_EQ(digits, 4);
  std::size_t first = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (const Stage stage : {Stage::kRead, Stage::kRender, Stage::kWrite}) {
      // Zero gives no rate at all, and 70 s takes the clock past a minute; neither may change the
      // width.
      for (const double elapsed : {0.0, 0.4, 9.0, 70.0}) {
        const ProgressState state{.sequence = true,
                                  .frame = frames[i],
                                  .frame_digits = digits,
                                  .index = static_cast<long>(i),
                                  .count = static_cast<long>(frames.size()),
                                  .stage = stage,
                                  .fraction = stage == Stage::kRead ? 0.0 : 0.7,
                                  .elapsed = elapsed};
        const std::string line = ProgressLine(state, 120);
        // Zero stands for not yet set: the first line formed gives the width that the others must
        // match.
        if (first == 0) first = line.size();
        EXPECT_EQ(line.size(), first) << line;
      }
    }
  }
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

// The clock text shows whole seconds, while the duration text keeps decimals below a minute, two
// under one second and one above, and reads as a clock from there on: 3723 s is 1 h, 2 min and 3
// s. Negative times count as zero.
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

// The rate is turned round to keep its number at 1 or more: 71 / 4.33 gives 16.4 frames/s, but 93
// / 3 gives 31.0 s/frame. One frame per second is shown as s/frame. A single frame has no rate and
// names one file.
INSTANTIATE_TEST_SUITE_P(
    Runs, SummaryLineTest,
    testing::Values(
        SummaryCase{0, 0.5, "voxamere: no frame written, 0.50 s"},
        SummaryCase{1, 3, "voxamere: wrote o.1.png in 3.0 s"},
        SummaryCase{71, 4.33, "voxamere: 71 frames in 4.3 s (16.4 frames/s), o.1.png to o.9.png"},
        SummaryCase{2, 2, "voxamere: 2 frames in 2.0 s (1.0 s/frame), o.1.png to o.9.png"},
        SummaryCase{3, 93, "voxamere: 3 frames in 1:33 (31.0 s/frame), o.1.png to o.9.png"}));

// What was written to a temporary file, which is closed.
std::string Contents(std::FILE* file) {
  // The stream was last written to, so it has to be repositioned before it may be read, and
  // reading has to start at the beginning.
  std::rewind(file);
  std::string text;
  char chunk[4096];
  for (std::size_t size; (size = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    text.append(chunk, size);
  }
  // A file from std::tmpfile is deleted when closed, so a test can call this once, after its last
  // write.
  std::fclose(file);
  return text;
}

// The lines a bar drew, each redraw starting with "\r\033[K"; the closing
// summary line (ending in a newline) last.
std::vector<std::string> Redraws(const std::string& written) {
  std::vector<std::string> lines;
  const std::string redraw = "\r\033[K";
  for (std::size_t at = written.find(redraw); at != std::string::npos;) {
    const std::size_t next = written.find(redraw, at + redraw.size());
    // For the last redraw next is npos; the count is then huge and substr stops at the end of the
    // text. With "ab" after a first redraw at 0, next is 6 and the count 6 - 0 - 4 = 2.
    std::string line = written.substr(at + redraw.size(), next - at - redraw.size());
    // A redraw that merely clears the line leaves nothing to check.
    if (!line.empty()) lines.push_back(line);
    at = next;
  }
  return lines;
}

int Percent(const std::string& line) {
  std::smatch match;
  // Without a percentage the result is -1, below any real one, so the check that the bar does not
  // go back fails too.
  if (!std::regex_search(line, match, std::regex(" ([0-9]+)%"))) return -1;
  return std::stoi(match[1]);
}

// A sequence's bar: the run's percentage, never back, the frame's stage, one
// width throughout, and redraws at a reader's pace however often rows report.
TEST(ProgressReportTest, ABarFollowsTheRunAtOneWidth) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  double now = 100;
  {
    // The clock reads now by reference, so the test moves time by adding to it. The inner scope
    // ends the report before Contents closes its file.
    ProgressReport report({.sequence = true,
                           .frame_digits = FrameDigits({9, 10}),
                           .bar = true,
                           .out = out,
                           .width = 100,
                           .clock = [&now] { return now; }});
    for (long f = 9; f <= 10; ++f) {
      report.FrameStarted(f, f - 9, 2);
      now += 0.2;
      report.StageStarted(Stage::kRender);
      // Each frame takes 0.2 + 100 * 0.01 + 0.3 = 1.5 s on the test's clock, which gives the 3.0 s
      // in the closing line.
      for (int row = 1; row <= 100; ++row) {
        now += 0.01;
        report.FrameProgress(row / 100.0);
      }
      report.StageStarted(Stage::kWrite);
      now += 0.3;
      report.FrameWritten(f, "o." + std::to_string(f) + ".png", {0.2, 1, 0.3});
    }
    report.Finished(2, "o.9.png", "o.10.png");
  }
  const std::vector<std::string> lines = Redraws(Contents(out));
  // This has to stop the test on failure: below, the last line is split off and the first bar is
  // read.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "voxamere: 2 frames in 3.0 s (1.5 s/frame), o.9.png to o.10.png\n");
  const std::vector<std::string> bars(lines.begin(), lines.end() - 1);
  // The two frames report 200 rows between them, so redraws must be held back by time, not follow
  // the reports.
  EXPECT_LE(bars.size(), 40u) << "a redraw per row report";
  int percent = 0;
  for (const std::string& bar : bars) {
    EXPECT_EQ(bar.size(), bars.front().size()) << bar;
    EXPECT_GE(Percent(bar), percent) << bar;
    percent = Percent(bar);
  }
  EXPECT_EQ(bars.front().substr(0, 32), "frame  9 (1 of 2)  read     0%  ");
  const auto shown = [&](const std::string& text) {
    return std::any_of(bars.begin(), bars.end(),
                       [&](const std::string& bar) { return bar.find(text) != std::string::npos; });
  };
  // One of two frames is done when the second starts, hence 50% although that frame itself is at
  // zero.
  EXPECT_TRUE(shown("frame 10 (2 of 2)  read    50%")) << "the run's percentage";
  // The text ends inside the number, so anything from 70% to 79% matches; the exact redraw depends
  // on the pacing.
  EXPECT_TRUE(shown("frame 10 (2 of 2)  render  7")) << "within the second frame";
  EXPECT_TRUE(shown("frame 10 (2 of 2)  write   99%"));
}

// While a still's file is written its bar says so, short of 100%.
TEST(ProgressReportTest, AStillShowsItsWriteStage) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  double now = 0;
  {
    ProgressReport report({.bar = true, .out = out, .width = 80, .clock = [&now] { return now; }});
    report.FrameStarted(0, 0, 1);
    report.StageStarted(Stage::kRender);
    report.FrameProgress(1);
    now += 0.5;
    report.StageStarted(Stage::kWrite);
    now += 1;
    report.FrameWritten(0, "o.png", {0, 0.5, 1});
    report.Finished(1, "o.png", "o.png");
  }
  const std::vector<std::string> lines = Redraws(Contents(out));
  ASSERT_GE(lines.size(), 2u);
  // The last line is the summary, so the one before it is the final bar. It reads 99% although
  // FrameProgress had reported 1.
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 11), "write   99%") << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "voxamere: wrote o.png in 1.5 s\n");
}

// The log off a terminal: a frame's own stage times, and counts in number.
TEST(FrameLogTest, LinesGiveEachFramesOwnStageTimes) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // With the last argument false, the line has no frame number and Summary adds nothing, as the
  // expected text shows. Both logs write to the same file, so their lines follow the order of the
  // calls.
  FrameLog still(out, true, false);
  still.Rendered(0, "o.png", {0.13, 0.06, 0.613});
  still.Summary(1, 0.9);
  FrameLog sequence(out, true, true);
  sequence.Rendered(1004, "o.1004.png", {0.05, 0.31, 0.06});
  sequence.Summary(1, 0.5);
  EXPECT_EQ(Contents(out),
            "o.png, read 0.13 s, render 0.06 s, write 0.61 s\n"
            "frame 1004: o.1004.png, read 0.05 s, render 0.31 s, write 0.06 s\n"
            "1 frame: 1 rendered, 0 skipped, 0 failed, 0.50 s\n");
  // Zero takes the plural; the singular is covered by the summary line above.
  EXPECT_EQ(FrameCount(0), "0 frames");
  EXPECT_EQ(FrameCount(2), "2 frames");
}

// Timings with -v are whole lines, one per frame; off a terminal the frame log
// has the summary.
TEST(ProgressReportTest, VerboseLinesWithoutABar) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ProgressReport report({.sequence = true, .verbose = true, .out = out});
    for (long f = 0; f < 2; ++f) {
      report.FrameStarted(f + 4, f, 2);
      report.FrameProgress(0.5);
      report.FrameWritten(f + 4, "o." + std::to_string(f + 4) + ".png", {0.001, 0.25, 0.002});
    }
    // Without a bar this call must print nothing, which the count of two newlines below proves.
    report.Finished(2, "o.4.png", "o.5.png");
  }
  const std::string written = Contents(out);
  EXPECT_EQ(written.find('\r'), std::string::npos) << written;
  EXPECT_NE(written.find("frame 4: read 1 ms, render 250 ms, write 2 ms -> o.4.png\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("frame 5: read 1 ms"), std::string::npos) << written;
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
}

}  // namespace
}  // namespace vox::cli
