// Progress on standard error: a bar redrawn in place and a summary line while
// a terminal watches, stage timings with -v.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/frame_report.h"

namespace vox::cli {

// Where a render stands, for one line of the bar.
struct ProgressState {
  bool sequence = false;  // frames are named only in a sequence
  long frame = 0;         // the frame's number
  int frame_digits = 1;   // of the widest frame number of the run
  long index = 0;         // its place among the frames to render, from 0
  long count = 1;
  Stage stage = Stage::kRead;
  double fraction = 0;  // of the frame's render, 0 to 1
  double elapsed = 0;   // seconds since the first frame started
};

// One line of at most width - 1 characters, so that it never wraps: frame i of
// N, the frame's stage, the run's percentage (short of 100 until the run is
// over), a bar where there is room, elapsed time, rate and time left. Every
// part has a fixed width, so that the line keeps its width from frame to frame.
std::string ProgressLine(const ProgressState& state, int width);

// Characters of the widest of the frame numbers.
int FrameDigits(const std::vector<long>& frames);

// The closing line of a run of count frames that took elapsed seconds: what
// was written, how long it took and, for several frames, the rate per frame.
std::string SummaryLine(long count, double elapsed, const std::string& first,
                        const std::string& last);

// "0:07", "12:30" or "1:02:03".
std::string ClockText(double seconds);
// "0.4 s" below a minute, ClockText above.
std::string DurationText(double seconds);

struct ProgressOptions {
  bool sequence = false;
  int frame_digits = 1;  // FrameDigits of the run's frames
  // Redraw a line in place (a terminal, not --quiet), and a summary line at
  // the end.
  bool bar = false;
  bool verbose = false;  // a line of stage timings per frame
  std::FILE* out = stderr;
  int width = 0;                       // columns; 0: the terminal's at each redraw
  std::function<double()> clock = {};  // seconds; empty: the steady clock
};

class ProgressReport final : public FrameReport {
 public:
  explicit ProgressReport(ProgressOptions options);
  ~ProgressReport() override;  // clears the bar's line
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;

  void FrameStarted(long frame, long index, long count) override;
  void StageStarted(Stage stage) override;
  void FrameProgress(double fraction) override;
  void FrameWritten(long frame, const std::string& path, const StageTimes& times) override;
  void FrameFailed() override;
  void Note(const std::string& line) override;
  void Finished(long count, const std::string& first, const std::string& last) override;

  // Standard error is a terminal.
  static bool OnTerminal();

 private:
  // force: the frame or its stage changed; otherwise a redraw waits a moment.
  void Draw(bool force);
  void Clear();
  double Elapsed() const;

  ProgressOptions options_;
  double start_;
  ProgressState state_;
  double shown_at_ = 0;  // Elapsed() of the last redraw
  bool drawn_ = false;
};

}  // namespace vox::cli
