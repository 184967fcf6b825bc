// The progress bar: one line redrawn in place with a carriage return, never
// wider than the terminal, so that it never leaves wrapped lines behind.
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vox::cli {
namespace {

// Cells of the bar, without its two brackets.
constexpr int kBarMax = 30;
constexpr int kBarMin = 5;
// The widest of each part's texts: "render", "59:59", "999.9 frames/s".
constexpr int kStageWidth = 6;
// Parts are padded to these widths so that the line does not jump as its numbers grow.
constexpr std::size_t kClockWidth = 5;
constexpr std::size_t kRateWidth = 14;
// A redraw at most this often within a stage, in seconds: rows report far
// more often than a person reads.
constexpr double kRedrawSeconds = 0.1;

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kRead:
      return "read";
    case Stage::kRender:
      return "render";
    case Stage::kWrite:
      return "write";
  }
  return "";
}

std::string RightAligned(std::string text, std::size_t width) {
  // Longer text is returned whole: "1:02:03" keeps its seven characters at width 5.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int TerminalWidth(std::FILE* out) {
  winsize size{};
  // Fails where `out` is no terminal, and some terminals report 0 columns; both fall through to
  // COLUMNS, then to 80. Text that is no number gives 0 from atoi and is passed over.
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int width = std::atoi(columns);
    if (width > 0) return width;
  }
  return 80;
}

std::string Bar(double fraction, int width) {
  // Rounded down: 0.47 of 30 cells is 14.1, so 14 '#' and 16 '.'. The clamp keeps both counts from
  // going negative, which would become huge sizes in the appends.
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
  // Rounded before it is split, so that seconds carry into minutes: 59.6 becomes 60 and shows as
  // "1:00", not "0:60". Negative times count as 0.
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
  // From 59.95 on, one decimal would round to "60.0 s", so the clock form takes over there: 59.96
  // gives "1:00".
  if (seconds >= 59.95) return ClockText(seconds);
  char text[32];
  std::snprintf(text, sizeof text, seconds < 1 ? "%.2f s" : "%.1f s", std::max(seconds, 0.0));
  return text;
}

std::string ProgressLine(const ProgressState& state, int width) {
  // At least 1, so the division for the percentage is defined even before a count is known.
  const double count = static_cast<double>(std::max(state.count, 1L));
  // Index 2 of 10 frames with the third half done is 2.5 frames' worth, which is 25%.
  const double done =
      std::clamp(static_cast<double>(state.index) + std::clamp(state.fraction, 0.0, 1.0), 0.0,
                 count);  // frames' worth
  std::string head;
  char text[128];
  if (state.sequence) {
    const int count_digits = static_cast<int>(std::to_string(state.count).size());
    // Numbers are padded to the widest they can get: frame 7 with three digits, seventh of 120,
    // reads "frame   7 (  7 of 120)".
    std::snprintf(text, sizeof text, "frame %*ld (%*ld of %ld)  ", state.frame_digits, state.frame,
                  count_digits, state.index + 1, state.count);
    head = text;
  }
  // The last file is still to be written until the run is over.
  const int percent = std::min(static_cast<int>(done / count * 100), 99);
  std::snprintf(text, sizeof text, "%-*s %3d%%", kStageWidth, StageName(state.stage), percent);
  head += text;

  // Shown in this order; where the width runs out the rate goes first, then
  // the time left, then the time elapsed.
  const std::string elapsed = RightAligned(ClockText(state.elapsed), kClockWidth) + " elapsed";
  const bool known = done > 0 && state.elapsed > 0;
  // The average so far, part frames included: 5 s for 2.5 frames is 2 s each, so the 7.5 frames
  // left of 10 show as "0:15 left". Before any progress there is nothing to divide by and "--:--"
  // stands in.
  const double per_frame = known ? state.elapsed / done : 0;
  const std::string rate =
      state.sequence ? RightAligned(known ? RateText(per_frame) : "", kRateWidth) : "";
  const std::string left =
      RightAligned(known ? ClockText(per_frame * (count - done)) : "--:--", kClockWidth) + " left";
  // One column stays free, because filling the last one can make a terminal wrap.
  const std::size_t limit = static_cast<std::size_t>(std::max(width - 1, 0));
  std::size_t used = head.size();
  const auto fits = [&](const std::string& part) {
    // The 2 is the gap of two spaces before a part. An empty part, such as a still's rate, is
    // refused so that it leaves no gap. What fits is counted into `used` for the next call.
    if (part.empty() || used + 2 + part.size() > limit) return false;
    used += 2 + part.size();
    return true;
  };
  // Each part is tried only if the one before it fitted, which sets the order of dropping. The
  // rate is tried last although it is shown before the time left.
  const bool show_elapsed = fits(elapsed);
  const bool show_left = show_elapsed && fits(left);
  const bool show_rate = show_left && fits(rate);
  std::string tail;
  if (show_elapsed) tail += "  " + elapsed;
  if (show_rate) tail += "  " + rate;
  if (show_left) tail += "  " + left;

  // What is left for the bar with its brackets, after its own gap. A still at 80 columns has limit
  // 79, head 11 and tail 27, so room is 39; the bar takes its full 30 cells and the line is 72
  // long.
  const int room = static_cast<int>(limit) - static_cast<int>(head.size() + tail.size()) - 2;
  std::string line = head;
  if (room >= kBarMin + 2) line += "  " + Bar(percent / 100.0, std::min(room, kBarMax + 2) - 2);
  line += tail;
  // On a very narrow terminal the head alone can be too long, as nothing above shortens it.
  if (line.size() > limit) line.resize(limit);
  return line;
}

int FrameDigits(const std::vector<long>& frames) {
  // A minus sign counts as a place, so -10 needs 3. An empty list gives 1.
  std::size_t digits = 1;
  for (const long f : frames) digits = std::max(digits, std::to_string(f).size());
  return static_cast<int>(digits);
}

std::string SummaryLine(long count, double elapsed, const std::string& first,
                        const std::string& last) {
  if (count == 0) return "voxamere: no frame written, " + DurationText(elapsed);
  if (count == 1) return "voxamere: wrote " + first + " in " + DurationText(elapsed);
  return "voxamere: " + std::to_string(count) + " frames in " + DurationText(elapsed) + " (" +
         RateText(elapsed / static_cast<double>(count)) + "), " + first + " to " + last;
}

ProgressReport::ProgressReport(ProgressOptions options) : options_(std::move(options)) {
  // The clock has to be in place before the start time is taken from it.
  if (!options_.clock) options_.clock = SteadySeconds;
  start_ = options_.clock();
  state_.sequence = options_.sequence;
  state_.frame_digits = options_.frame_digits;
}

// Takes a bar still on screen away when the report goes out of scope, an exception included.
ProgressReport::~ProgressReport() {
  Clear();
}

void ProgressReport::FrameStarted(long frame, long index, long count) {
  state_.frame = frame;
  state_.index = index;
  state_.count = count;
  state_.stage = Stage::kRead;
  state_.fraction = 0;
  Draw(true);
}

void ProgressReport::StageStarted(Stage stage) {
  state_.stage = stage;
  // By the time of writing, the frame's share of the work counts as complete; ProgressLine still
  // holds the total at 99%.
  if (stage == Stage::kWrite) state_.fraction = 1;
  Draw(true);
}

void ProgressReport::FrameProgress(double fraction) {
  // Reports of the effect's stages and of the rows may interleave: never back.
  state_.fraction = std::max(state_.fraction, std::clamp(fraction, 0.0, 1.0));
  Draw(false);
}

void ProgressReport::FrameWritten(long frame, const std::string& path, const StageTimes& times) {
  if (!options_.verbose) return;
  // The bar is wiped first so that the line starts on an empty row, then drawn again beneath it.
  // With the bar off, both steps do nothing and the line is still printed.
  Clear();
  const std::string label = state_.sequence ? "frame " + std::to_string(frame) + ": " : "";
  std::fprintf(options_.out, "%sread %.0f ms, render %.0f ms, write %.0f ms -> %s\n", label.c_str(),
               times.read * 1000, times.render * 1000, times.write * 1000, path.c_str());
  std::fflush(options_.out);
  Draw(true);
}

void ProgressReport::FrameFailed() {
  Clear();
}

void ProgressReport::Note(const std::string& line) {
  Clear();
  // Notes belong to the bar: without it they are dropped, not printed plainly.
  if (!options_.bar) return;
  std::fprintf(options_.out, "%s\n", line.c_str());
  std::fflush(options_.out);
}

void ProgressReport::Finished(long count, const std::string& first, const std::string& last) {
  Clear();
  if (!options_.bar) return;
  std::fprintf(options_.out, "%s\n", SummaryLine(count, Elapsed(), first, last).c_str());
  std::fflush(options_.out);
}

bool ProgressReport::OnTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

void ProgressReport::Draw(bool force) {
  if (!options_.bar) return;
  const double now = Elapsed();
  // Only repeated drawing is held back. After a Clear the next report draws at once, and a new
  // frame or stage is forced through.
  if (!force && drawn_ && now - shown_at_ < kRedrawSeconds) return;
  shown_at_ = now;
  state_.elapsed = now;
  const int width = options_.width > 0 ? options_.width : TerminalWidth(options_.out);
  // The carriage return goes to the line's start and the escape erases to its end, so a shorter
  // line leaves nothing of a longer one.
  std::fprintf(options_.out, "\r\033[K%s", ProgressLine(state_, width).c_str());
  std::fflush(options_.out);
  drawn_ = true;
}

void ProgressReport::Clear() {
  // With no bar on screen nothing is written, which also keeps escape codes out of output where
  // the bar is off.
  if (!drawn_) return;
  std::fputs("\r\033[K", options_.out);
  std::fflush(options_.out);
  drawn_ = false;
}

double ProgressReport::Elapsed() const {
  return options_.clock() - start_;
}

}  // namespace vox::cli
