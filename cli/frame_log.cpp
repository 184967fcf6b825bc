// The per-frame log: whole lines, flushed as they are written, so that a log
// cut short by a killed job still ends on the last finished frame.
#include "cli/frame_log.h"

#include <unistd.h>

namespace vox::cli {
namespace {

std::string Seconds(double seconds) {
  // Two decimals, so 0.046 becomes "0.05 s"; snprintf cuts a longer text to fit the 32 bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

}  // namespace

// The stream is borrowed: nothing here closes it, so it must outlive the log.
FrameLog::FrameLog(std::FILE* out, bool enabled, bool sequence)
    : out_(out), enabled_(enabled), sequence_(sequence) {}

void FrameLog::Rendered(long frame, const std::string& output, const StageTimes& times) {
  ++rendered_;
  if (!enabled_) return;
  Line((sequence_ ? FrameLabel(frame) : "") + output + ", read " + Seconds(times.read) +
       ", render " + Seconds(times.render) + ", write " + Seconds(times.write));
}

void FrameLog::Skipped(long frame, const std::string& output) {
  ++skipped_;
  if (enabled_) Line(FrameLabel(frame) + output + " exists, skipped");
}

void FrameLog::Failed(long frame, const std::string& message) {
  // Recorded even when the log is disabled, since failed() hands the list to callers.
  failed_.push_back(frame);
  Line("voxamere: " + FrameLabel(frame) + message);
}

void FrameLog::Note(const std::string& line) {
  if (enabled_) Line(line);
}

void FrameLog::Summary(std::size_t frames, double seconds) {
  if (!enabled_ || !sequence_) return;
  // The total is the caller's, while the three counts come from the calls made so far, so they
  // need not add up to it.
  Line(FrameCount(frames) + ": " + std::to_string(rendered_) + " rendered, " +
       std::to_string(skipped_) + " skipped, " + std::to_string(failed_.size()) + " failed, " +
       Seconds(seconds));
}

bool FrameLog::Wanted(bool quiet) {
  // isatty also returns 0 on an error, so a closed standard error counts as no terminal.
  return !quiet && isatty(STDERR_FILENO) == 0;
}

void FrameLog::Line(const std::string& text) {
  // Passed as an argument, not as the format, so a % in a file name prints as it is.
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

std::string FrameLabel(long frame) {
  return "frame " + std::to_string(frame) + ": ";
}

std::string FrameCount(std::size_t frames) {
  // Only 1 is singular: 0 gives "0 frames".
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

}  // namespace vox::cli
