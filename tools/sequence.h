// Image sequences: frame patterns in file names, frame ranges and frame times.
#pragma once

#include <string>
#include <string_view>

namespace vox::cli {

// A frame pattern is a run of '#' (one digit each, zero-padded: in.####.png
// gives in.0007.png) or printf's %d / %0Nd. "%%" stands for a plain '%'.
bool HasFramePattern(std::string_view path);

// Every pattern of the path replaced by the frame number; a number wider than
// its padding is written in full. Only for paths that have a pattern: "%%"
// becomes '%' here, while a path without a pattern is used as it is.
std::string ExpandFrame(std::string_view path, long frame);

struct FrameRange {
  long first = 0;
  long last = 0;
  long count() const { return last - first + 1; }
};

// "A-B" or a single "A", non-negative, A <= B; throws UsageError.
FrameRange ParseFrameRange(std::string_view text);

// Frame f starts at f / fps seconds.
inline double FrameSeconds(long frame, double fps) {
  return static_cast<double>(frame) / fps;
}

}  // namespace vox::cli
