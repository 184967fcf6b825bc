// The progress bar: one line redrawn in place with a carriage return.
#include "tools/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vox::cli {

// Redraws a fixed-width bar on standard error, erasing the previous line first; the step count is
// raised to at least 1 because Show divides by it.
Progress::Progress(int steps, bool enabled) : steps_(std::max(steps, 1)), enabled_(enabled) {}

Progress::~Progress() {
  if (drawn_) std::fputs("\r\033[K", stderr);
}

void Progress::Show(int done, const std::string& what) {
  if (!enabled_) return;
  constexpr int kWidth = 30;
  // With 12 steps, done = 4 fills 4 * 30 / 12 = 10 cells; the clamp keeps both lengths below from
  // going negative.
  const int filled = std::clamp(done * kWidth / steps_, 0, kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s", bar.c_str(), done * 100 / steps_, what.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

bool Progress::Wanted(bool quiet) {
  return !quiet && isatty(STDERR_FILENO) != 0;
}

}  // namespace vox::cli
