// Progress on standard error: a bar redrawn in place and a summary line while
// a terminal watches, stage timings with -v.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/frame_report.h"

namespace vox::cli {

// Where a render stands, for one line of the bar.
struct ProgressState {
  bool sequence = false;  // frames are named only in a sequence
  long frame = 0;         // the frame's number
  long index = 0;         // its place among the frames to render, from 0
  long count = 1;
  double fraction = 0;  // within the frame, 0 to 1
  double elapsed = 0;   // seconds since the first frame started
};

// One line of at most width - 1 characters, so that it never wraps: frame i of
// N, percentage within the frame, a bar where there is room, elapsed time,
// rate and time left.
std::string ProgressLine(const ProgressState& state, int width);

// The closing line of a run of count frames that took elapsed seconds: what
// was written, how long it took and, for several frames, the rate per frame.
std::string SummaryLine(long count, double elapsed, const std::string& first,
                        const std::string& last);

// "0:07", "12:30" or "1:02:03".
std::string ClockText(double seconds);
// "0.4 s" below a minute, ClockText above.
std::string DurationText(double seconds);

class ProgressReport final : public FrameReport {
 public:
  // bar: redraw a line in place (a terminal, not --quiet), and a summary line
  // at the end; verbose: a line of stage timings per frame.
  ProgressReport(bool sequence, bool bar, bool verbose, std::FILE* out = stderr);
  ~ProgressReport() override;  // clears the bar's line
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;

  void FrameStarted(long frame, long index, long count) override;
  void FrameProgress(double fraction) override;
  void FrameWritten(long frame, const std::string& path, const StageTimes& times) override;
  void FrameFailed() override;
  void Finished(long count, const std::string& first, const std::string& last) override;

  // Standard error is a terminal.
  static bool OnTerminal();

 private:
  void Draw();
  void Clear();
  double Elapsed() const;

  bool bar_;
  bool verbose_;
  std::FILE* out_;
  ProgressState state_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int shown_percent_ = -1;
  bool drawn_ = false;
};

}  // namespace vox::cli
