// What the frame loop tells those who follow it (the progress bar on a
// terminal, stage timings, a log), so that the loop knows none of them.
#pragma once

#include <chrono>
#include <string>

namespace vox::cli {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where a frame is: its files read, the effect rendering it, its file written.
enum class Stage { kRead, kRender, kWrite };

// Seconds each stage of one frame took, its own work alone: not the time it
// waited for a processor or for the frames before it.
struct StageTimes {
  double read = 0;
  double render = 0;
  double write = 0;
};

class FrameReport {
 public:
  virtual ~FrameReport() = default;
  // Frame `frame` starts; it is the index-th (from 0) of count.
  // Its stage is kRead until StageStarted says otherwise.
  virtual void FrameStarted(long frame, long index, long count) = 0;
  virtual void StageStarted(Stage stage) = 0;
  // How far the effect is within the frame, 0 to 1, from its progress reports;
  // called from the render's threads, one call at a time.
  virtual void FrameProgress(double fraction) = 0;
  // Frames are written in order, possibly while a later one renders.
  virtual void FrameWritten(long frame, const std::string& path, const StageTimes& times) = 0;
  // The frame failed and the run goes on; a line about it follows.
  virtual void FrameFailed() = 0;
  // A line for whoever watches the bar, such as what an interrupted run still
  // finishes; the frame log says it off a terminal.
  virtual void Note(const std::string& line) = 0;
  // The run is over: count frames written, first and last name their files.
  virtual void Finished(long count, const std::string& first, const std::string& last) = 0;
};

}  // namespace vox::cli
