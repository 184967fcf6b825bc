// The progress bar: one line redrawn in place with a carriage return, never
// wider than the terminal, so that it never leaves wrapped lines behind.
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vox::cli {
namespace {

constexpr int kBarMax = 30;
constexpr int kBarMin = 5;

int TerminalWidth(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int width = std::atoi(columns);
    if (width > 0) return width;
  }
  return 80;
}

std::string Bar(double fraction, int width) {
  const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  return bar += ']';
}

// "2.5 frames/s" or "3.1 s/frame".
std::string RateText(double seconds_per_frame) {
  char text[32];
  if (seconds_per_frame < 1) {
    std::snprintf(text, sizeof text, "%.1f frames/s", 1 / seconds_per_frame);
  } else {
    std::snprintf(text, sizeof text, "%.1f s/frame", seconds_per_frame);
  }
  return text;
}

}  // namespace

std::string ClockText(double seconds) {
  const long whole = std::lround(std::max(seconds, 0.0));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

std::string DurationText(double seconds) {
  if (seconds >= 59.95) return ClockText(seconds);
  char text[32];
  std::snprintf(text, sizeof text, seconds < 1 ? "%.2f s" : "%.1f s", std::max(seconds, 0.0));
  return text;
}

std::string ProgressLine(const ProgressState& state, int width) {
  const double fraction = std::clamp(state.fraction, 0.0, 1.0);
  const double done = static_cast<double>(state.index) + fraction;  // frames' worth
  std::string head;
  if (state.sequence) {
    head = "frame " + std::to_string(state.frame) + " (" + std::to_string(state.index + 1) +
           " of " + std::to_string(state.count) + ")  ";
  }
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  head += percent;

  // Shown in this order; where the width runs out the rate goes first, then
  // the time left, then the time elapsed.
  const std::string elapsed = ClockText(state.elapsed) + " elapsed";
  std::string rate;
  std::string left;
  if (done > 0 && state.elapsed > 0) {
    const double per_frame = state.elapsed / done;
    if (state.sequence) rate = RateText(per_frame);
    left = ClockText(per_frame * (static_cast<double>(state.count) - done)) + " left";
  }
  const std::size_t limit = static_cast<std::size_t>(std::max(width - 1, 0));
  std::size_t used = head.size();
  const auto fits = [&](const std::string& part) {
    if (part.empty() || used + 2 + part.size() > limit) return false;
    used += 2 + part.size();
    return true;
  };
  const bool show_elapsed = fits(elapsed);
  const bool show_left = show_elapsed && fits(left);
  const bool show_rate = show_left && fits(rate);
  std::string tail;
  if (show_elapsed) tail += "  " + elapsed;
  if (show_rate) tail += "  " + rate;
  if (show_left) tail += "  " + left;

  const int room = static_cast<int>(limit) - static_cast<int>(head.size() + tail.size()) - 2;
  std::string line = head;
  if (room >= kBarMin + 2) line += "  " + Bar(fraction, std::min(room, kBarMax + 2) - 2);
  line += tail;
  if (line.size() > limit) line.resize(limit);
  return line;
}

std::string SummaryLine(long count, double elapsed, const std::string& first,
                        const std::string& last) {
  if (count == 0) return "voxamere: no frame written, " + DurationText(elapsed);
  if (count == 1) return "voxamere: wrote " + first + " in " + DurationText(elapsed);
  return "voxamere: " + std::to_string(count) + " frames in " + DurationText(elapsed) + " (" +
         RateText(elapsed / static_cast<double>(count)) + "), " + first + " to " + last;
}

ProgressReport::ProgressReport(bool sequence, bool bar, bool verbose, std::FILE* out)
    : bar_(bar), verbose_(verbose), out_(out) {
  state_.sequence = sequence;
}

ProgressReport::~ProgressReport() {
  Clear();
}

void ProgressReport::FrameStarted(long frame, long index, long count) {
  state_.frame = frame;
  state_.index = index;
  state_.count = count;
  state_.fraction = 0;
  shown_percent_ = -1;
  Draw();
}

void ProgressReport::FrameProgress(double fraction) {
  // Reports of the effect's stages and of the rows may interleave: never back.
  state_.fraction = std::max(state_.fraction, std::clamp(fraction, 0.0, 1.0));
  Draw();
}

void ProgressReport::FrameWritten(long frame, const std::string& path, const StageTimes& times) {
  if (!verbose_) return;
  Clear();
  const std::string label = state_.sequence ? "frame " + std::to_string(frame) + ": " : "";
  std::fprintf(out_, "%sread %.0f ms, render %.0f ms, write %.0f ms -> %s\n", label.c_str(),
               times.read * 1000, times.render * 1000, times.write * 1000, path.c_str());
  std::fflush(out_);
}

void ProgressReport::FrameFailed() {
  Clear();
}

void ProgressReport::Finished(long count, const std::string& first, const std::string& last) {
  Clear();
  if (!bar_) return;
  std::fprintf(out_, "%s\n", SummaryLine(count, Elapsed(), first, last).c_str());
  std::fflush(out_);
}

bool ProgressReport::OnTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

void ProgressReport::Draw() {
  if (!bar_) return;
  // One redraw per percent: rows report far more often than a person reads.
  const int percent = static_cast<int>(state_.fraction * 100);
  if (percent == shown_percent_) return;
  shown_percent_ = percent;
  state_.elapsed = Elapsed();
  std::fprintf(out_, "\r\033[K%s", ProgressLine(state_, TerminalWidth(out_)).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressReport::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

double ProgressReport::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace vox::cli
