// The smoothing filter over several lines at once: each vector lane is one line,
// so every lane walks the same taps in the same order as FilterSample and the
// edge taps vectorise like the interior ones. Rows are transposed into lanes
// and back; columns already sit side by side. Lengths are in buffer pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vox {

inline constexpr std::int32_t kMaxLanes = 8;
// A block holds at most this many groups of lanes lines.
inline constexpr std::int32_t kPanelGroups = 4;

// One block of adjacent lines of the height image: rows (samples one float
// apart) or columns (lines one float apart).
struct LaneBlock {
  float* first;                // sample 0 of the block's first line
  std::ptrdiff_t line_step;    // floats from one line to the next
  std::ptrdiff_t sample_step;  // floats from one sample to the next along a line
  std::int32_t lines;          // lines in the block, 1 .. kPanelGroups * lanes
  std::int32_t length;         // samples per line, >= 1
  float* scratch;              // LaneScratchFloats floats of the worker's own
  const float* weights;        // the pass's kernel (BuildBlurKernel), read only
  const float* tails;
  std::int32_t taps;
};

// One instruction set's filter: each sample of each line of a block equal to
// FilterSample of that line before the block was filtered.
struct LaneKernel {
  std::int32_t lanes;
  void (*smooth_block)(const LaneBlock& block);
};

// Scratch for any kernel's blocks of rows row_length long and of columns
// column_length long: the lines gathered and filtered, with room to align them.
std::size_t LaneScratchFloats(std::int32_t row_length, std::int32_t column_length);

// Four lanes: every x86-64 processor.
const LaneKernel& Sse2Lanes();
// Eight lanes, or null when the processor or its system cannot run them.
const LaneKernel* Avx2Lanes();
// The widest this processor runs, chosen once.
const LaneKernel& BestLanes();

}  // namespace vox
