// The lane filter written once over a vector type V, included by each
// instruction set's translation unit. V supplies kLanes, Reg, Load/Store
// (unaligned), Set1, Zero, Mul, Add and Transpose (of kLanes registers in
// place); its Reg never crosses a call that is not inlined.
//
// Everything here has internal linkage: a copy compiled for a wider set must
// never stand in for the narrower one at link time.
//
// Every lane sums exactly FilterSample's products in FilterSample's order: the
// centre, the taps before it from near to far (the last one, at the edge, times
// a tail sum), then the taps after it the same way. Several neighbouring samples
// of the block are summed side by side, each in its own accumulator, so the
// adder's latency is hidden without changing any sum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/blur_lanes.h"
#include "render/blur_lanes_sets.h"

namespace vox::lanes {
namespace {

// The taps of one side of sample n: `regular` taps at distances 1..regular with
// their weights, then, when the edge is within reach, one tap of the edge
// sample times tails[tail]; tail is 0 when the edge is out of reach.
struct Side {
  std::int32_t regular;
  std::int32_t tail;
};

// distance: samples from n to the edge on this side, at least 1 (a sample on
// the edge reaches it at the first tap).
inline Side SideTaps(std::int32_t distance, std::int32_t taps) {
  if (distance > taps) return Side{taps, 0};
  return Side{distance - 1, distance};
}

inline std::int32_t AtLeastOne(std::int32_t value) {
  return value > 1 ? value : 1;
}

// Samples summed side by side.
constexpr std::int32_t kGroup = 8;

template <class V>
struct Lines {
  const float* source;  // sample n of every lane at source + n * kLanes
  std::int32_t last;    // index of the last sample
  const float* weights;
  const float* tails;
  std::int32_t taps;

  typename V::Reg At(std::int32_t n) const {
    return V::Load(source + static_cast<std::ptrdiff_t>(n) * V::kLanes);
  }
};

// Taps 1..taps on one side (direction -1 before, +1 after) of samples
// first..first+kCount-1, all in step: one weight for every sample at a time.
template <class V, std::int32_t kCount, std::int32_t kDirection>
inline void AddSharedTaps(typename V::Reg* acc, const Lines<V>& lines, std::int32_t first,
                          std::int32_t taps) {
  for (std::int32_t j = 1; j <= taps; ++j) {
    const typename V::Reg w = V::Set1(lines.weights[j]);
    for (std::int32_t u = 0; u < kCount; ++u) {
      acc[u] = V::Add(acc[u], V::Mul(lines.At(first + u + kDirection * j), w));
    }
  }
}

// The taps of sample n on one side beyond those shared by its group, then its
// edge tap.
template <class V, std::int32_t kDirection>
inline typename V::Reg AddOwnTaps(typename V::Reg acc, const Lines<V>& lines, std::int32_t n,
                                  std::int32_t shared, Side side, typename V::Reg edge) {
  for (std::int32_t j = shared + 1; j <= side.regular; ++j) {
    acc = V::Add(acc, V::Mul(lines.At(n + kDirection * j), V::Set1(lines.weights[j])));
  }
  if (side.tail != 0) acc = V::Add(acc, V::Mul(edge, V::Set1(lines.tails[side.tail])));
  return acc;
}

template <class V, std::int32_t kCount>
inline void StoreGroup(const typename V::Reg* acc, std::int32_t first, float* out,
                       std::ptrdiff_t out_step) {
  for (std::int32_t u = 0; u < kCount; ++u) {
    V::Store(out + static_cast<std::ptrdiff_t>(first + u) * out_step, acc[u]);
  }
}

// Samples first..first+kCount-1 into out (sample n at out + n * out_step).
template <class V, std::int32_t kCount>
inline void FilterGroup(const Lines<V>& lines, std::int32_t first, float* out,
                        std::ptrdiff_t out_step) {
  typename V::Reg acc[kCount];
  Side before[kCount];
  Side after[kCount];
  const typename V::Reg centre = V::Set1(lines.weights[0]);
  for (std::int32_t u = 0; u < kCount; ++u) {
    const std::int32_t n = first + u;
    before[u] = SideTaps(AtLeastOne(n), lines.taps);
    after[u] = SideTaps(AtLeastOne(lines.last - n), lines.taps);
    acc[u] = V::Mul(lines.At(n), centre);
  }
  // The first sample has the fewest regular taps before it, the last the
  // fewest after it: that many are shared by the whole group.
  const std::int32_t shared_before = before[0].regular;
  AddSharedTaps<V, kCount, -1>(acc, lines, first, shared_before);
  for (std::int32_t u = 0; u < kCount; ++u) {
    acc[u] = AddOwnTaps<V, -1>(acc[u], lines, first + u, shared_before, before[u], lines.At(0));
  }
  const std::int32_t shared_after = after[kCount - 1].regular;
  AddSharedTaps<V, kCount, 1>(acc, lines, first, shared_after);
  for (std::int32_t u = 0; u < kCount; ++u) {
    acc[u] =
        AddOwnTaps<V, 1>(acc[u], lines, first + u, shared_after, after[u], lines.At(lines.last));
  }
  StoreGroup<V, kCount>(acc, first, out, out_step);
}

// The same for a group whose taps all stay inside the line: no edge, so every
// sample has taps regular taps on each side and the sums never leave registers.
template <class V>
inline void FilterInteriorGroup(const Lines<V>& lines, std::int32_t first, float* out,
                                std::ptrdiff_t out_step) {
  typename V::Reg acc[kGroup];
  const typename V::Reg centre = V::Set1(lines.weights[0]);
  for (std::int32_t u = 0; u < kGroup; ++u) acc[u] = V::Mul(lines.At(first + u), centre);
  AddSharedTaps<V, kGroup, -1>(acc, lines, first, lines.taps);
  AddSharedTaps<V, kGroup, 1>(acc, lines, first, lines.taps);
  StoreGroup<V, kGroup>(acc, first, out, out_step);
}

template <class V>
void FilterLines(const Lines<V>& lines, float* out, std::ptrdiff_t out_step) {
  const std::int32_t length = lines.last + 1;
  // Samples whose taps reach neither edge: taps + 1 .. last - taps - 1.
  const std::int32_t interior_first = lines.taps + 1;
  const std::int32_t interior_end = lines.last - lines.taps;
  std::int32_t n = 0;
  for (; n + kGroup <= length; n += kGroup) {
    if (n >= interior_first && n + kGroup <= interior_end) {
      FilterInteriorGroup<V>(lines, n, out, out_step);
    } else {
      FilterGroup<V, kGroup>(lines, n, out, out_step);
    }
  }
  for (; n < length; ++n) FilterGroup<V, 1>(lines, n, out, out_step);
}

inline float* AlignedScratch(float* scratch) {
  const auto address = reinterpret_cast<std::uintptr_t>(scratch);
  const std::uintptr_t bytes = kLaneAlignFloats * sizeof(float);
  const std::uintptr_t offset = (bytes - address % bytes) % bytes;
  return scratch + offset / sizeof(float);
}

// Lines first..first+count-1 of a block of rows into lanes (lanes past count
// hold 0): kLanes samples of kLanes rows transposed at a time.
template <class V>
void GatherRows(const LaneBlock& block, const float* first, std::int32_t count, float* gathered) {
  using Reg = typename V::Reg;
  const std::ptrdiff_t lanes = V::kLanes;
  const std::ptrdiff_t line_step = block.line_step;
  std::int32_t n = 0;
  for (; n + V::kLanes <= block.length; n += V::kLanes) {
    Reg tile[V::kLanes];
    for (std::int32_t k = 0; k < V::kLanes; ++k) {
      tile[k] = k < count ? V::Load(first + k * line_step + n) : V::Zero();
    }
    V::Transpose(tile);
    for (std::int32_t k = 0; k < V::kLanes; ++k) V::Store(gathered + (n + k) * lanes, tile[k]);
  }
  for (; n < block.length; ++n) {
    float* lane = gathered + n * lanes;
    for (std::int32_t k = 0; k < V::kLanes; ++k)
      lane[k] = k < count ? first[k * line_step + n] : 0.0f;
  }
}

template <class V>
void ScatterRows(const float* filtered, const LaneBlock& block, float* first, std::int32_t count) {
  using Reg = typename V::Reg;
  const std::ptrdiff_t lanes = V::kLanes;
  const std::ptrdiff_t line_step = block.line_step;
  std::int32_t n = 0;
  for (; n + V::kLanes <= block.length; n += V::kLanes) {
    Reg tile[V::kLanes];
    for (std::int32_t k = 0; k < V::kLanes; ++k) tile[k] = V::Load(filtered + (n + k) * lanes);
    V::Transpose(tile);
    for (std::int32_t k = 0; k < count; ++k) V::Store(first + k * line_step + n, tile[k]);
  }
  for (; n < block.length; ++n) {
    for (std::int32_t k = 0; k < count; ++k) first[k * line_step + n] = filtered[n * lanes + k];
  }
}

// Rows lie apart in memory, so each group of them is gathered, filtered and
// written back on its own.
template <class V>
void SmoothRowGroups(const LaneBlock& block) {
  float* gathered = AlignedScratch(block.scratch);
  float* filtered = gathered + static_cast<std::ptrdiff_t>(GroupFloats(block.length));
  const Lines<V> lines{gathered, block.length - 1, block.weights, block.tails, block.taps};
  for (std::int32_t k = 0; k < block.lines; k += V::kLanes) {
    const std::int32_t count = block.lines - k < V::kLanes ? block.lines - k : V::kLanes;
    float* first = block.first + k * block.line_step;
    GatherRows<V>(block, first, count, gathered);
    FilterLines(lines, filtered, V::kLanes);
    ScatterRows<V>(filtered, block, first, count);
  }
}

// Adjacent columns share cache lines and pages: the whole panel is gathered in
// one walk down the image and written back in another, so each row is visited
// twice per panel rather than twice per group.
template <class V>
void SmoothColumnPanel(const LaneBlock& block) {
  const std::ptrdiff_t lanes = V::kLanes;
  const std::ptrdiff_t step = block.sample_step;
  const auto apart = static_cast<std::ptrdiff_t>(GroupFloats(block.length));
  const std::int32_t full = block.lines / V::kLanes;
  const std::int32_t rest = block.lines - full * V::kLanes;
  const std::int32_t groups = full + (rest != 0 ? 1 : 0);
  float* gathered = AlignedScratch(block.scratch);
  float* filtered = gathered + groups * apart;
  for (std::int32_t n = 0; n < block.length; ++n) {
    const float* sample = block.first + n * step;
    for (std::int32_t g = 0; g < full; ++g) {
      V::Store(gathered + g * apart + n * lanes, V::Load(sample + g * lanes));
    }
    float* lane = gathered + full * apart + n * lanes;
    for (std::int32_t k = 0; k < rest; ++k) lane[k] = sample[full * lanes + k];
    for (std::int32_t k = rest; k < V::kLanes && rest != 0; ++k) lane[k] = 0.0f;
  }
  for (std::int32_t g = 0; g < groups; ++g) {
    const Lines<V> lines{gathered + g * apart, block.length - 1, block.weights, block.tails,
                         block.taps};
    FilterLines(lines, filtered + g * apart, V::kLanes);
  }
  for (std::int32_t n = 0; n < block.length; ++n) {
    float* sample = block.first + n * step;
    for (std::int32_t g = 0; g < full; ++g) {
      V::Store(sample + g * lanes, V::Load(filtered + g * apart + n * lanes));
    }
    const float* lane = filtered + full * apart + n * lanes;
    for (std::int32_t k = 0; k < rest; ++k) sample[full * lanes + k] = lane[k];
  }
}

// Lines one float apart are columns (lane k of sample n at first + n * step + k);
// anything else is walked as rows, whose samples are one float apart.
template <class V>
void SmoothBlock(const LaneBlock& block) {
  if (block.line_step == 1) {
    SmoothColumnPanel<V>(block);
  } else {
    SmoothRowGroups<V>(block);
  }
}

}  // namespace
}  // namespace vox::lanes
