// Image sequences: frame patterns in file names, frame lists and frame times.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vox::cli {

// Frame numbers run 0 to kMaxFrame, so that every count and difference of
// them fits a long and every frame time stays finite and exact enough.
inline constexpr long kMaxFrame = 1000000000;
// The most distinct frames one run renders; farms hand out far smaller chunks.
inline constexpr std::size_t kMaxFrameCount = 1000000;
inline constexpr double kDefaultFps = 24.0;

// A frame pattern is a run of '#' or '@' (one digit each, zero-padded:
// in.####.png gives in.0007.png) or printf's %d / %0Nd. "%%", "%#" and "%@"
// stand for a literal '%', '#' and '@' (logo%@2x.png is logo@2x.png).
bool HasFramePattern(std::string_view path);

// Every pattern of the path replaced by the frame number (a number wider than
// its padding is written in full) and every escape by its character.
std::string ExpandFrame(std::string_view path, long frame);

// The frame's file: the path expanded, escapes resolved with or without a
// pattern.
std::string FramePath(const std::string& path, long frame);

// A frame list as farms write them: comma-separated items N, A-B, A-BxS or
// A-B:S (every S-th frame from A). A range with A > B counts down. Frames come
// in the order given, each once. "LIST&LIST..." keeps the frames of the first
// list that every other lists too, so a chunk may overshoot the shot:
// "1097-1104&1001-1100" is 1097-1100. Throws UsageError naming the item.
std::vector<long> ParseFrameSpec(std::string_view text);

// The shortest list in ParseFrameSpec's form that gives these frames back in
// this order: runs of an even step become A-B or A-BxS.
std::string FormatFrameSpec(const std::vector<long>& frames);

// The frames split into chunks of `chunk` frames (the last may be shorter),
// one list per line, for handing a job to a farm's array tasks.
std::string FrameChunksText(const std::vector<long>& frames, std::size_t chunk);

// Frame f starts at f / fps seconds; a key at frame f (a double, as keys may
// fall between frames) is at the same time to the bit.
inline double FrameSeconds(double frame, double fps) {
  return frame / fps;
}

}  // namespace vox::cli
