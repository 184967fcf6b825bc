// The plain log of a render for farms and files: one line per frame, errors
// naming their frame, and a summary of a sequence; a still's one line names
// its file alone. A terminal gets the progress bar instead.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/frame_report.h"

namespace vox::cli {

class FrameLog {
 public:
  // Frame lines and the summary go to `out` when enabled; errors always do.
  FrameLog(std::FILE* out, bool enabled, bool sequence = true);

  // "frame 1004: out.1004.png, read 0.05 s, render 0.31 s, write 0.06 s";
  // a still's line without "frame 1004: ".
  void Rendered(long frame, const std::string& output, const StageTimes& times);
  // "frame 1004: out.1004.png exists, skipped"
  void Skipped(long frame, const std::string& output);
  // "voxamere: frame 1004: <message>", for a failure the run goes past. A
  // failure that stops the run is the caller's last line instead.
  void Failed(long frame, const std::string& message);
  // A line of its own, such as what an interrupted run still finishes.
  void Note(const std::string& line);
  // "48 frames: 40 rendered, 6 skipped, 2 failed, 21.30 s", at the end of a run.
  void Summary(std::size_t frames, double seconds);

  const std::vector<long>& failed() const { return failed_; }

  // Not --quiet, and standard error is not a terminal.
  static bool Wanted(bool quiet);

 private:
  void Line(const std::string& text);

  std::FILE* out_;
  bool enabled_;
  bool sequence_;
  std::size_t rendered_ = 0;
  std::size_t skipped_ = 0;
  std::vector<long> failed_;
};

// "frame 1004: " before a message about that frame.
std::string FrameLabel(long frame);

// "1 frame", "48 frames".
std::string FrameCount(std::size_t frames);

}  // namespace vox::cli
