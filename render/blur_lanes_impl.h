// The lane filter written once over a vector type V, included by each
// instruction set's translation unit. V supplies kLanes, Reg, Load/Store
// (unaligned), Set1, Zero, Mul and Add; its Reg never crosses a call that is
// not inlined.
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

// Samples first..first+count-1 into out (sample n at out + n * out_step).
template <class V, std::int32_t kCount>
inline void FilterGroup(const Lines<V>& lines, std::int32_t first, float* out,
                        std::ptrdiff_t out_step) {
  using Reg = typename V::Reg;
  Reg acc[kCount];
  Side before[kCount];
  Side after[kCount];
  const Reg centre = V::Set1(lines.weights[0]);
  for (std::int32_t u = 0; u < kCount; ++u) {
    const std::int32_t n = first + u;
    before[u] = SideTaps(AtLeastOne(n), lines.taps);
    after[u] = SideTaps(AtLeastOne(lines.last - n), lines.taps);
    acc[u] = V::Mul(lines.At(n), centre);
  }
  // Before: the regular taps all samples share, in step; each one's own rest.
  // The first sample has the fewest regular taps before it.
  const std::int32_t shared_before = before[0].regular;
  for (std::int32_t j = 1; j <= shared_before; ++j) {
    const Reg w = V::Set1(lines.weights[j]);
    for (std::int32_t u = 0; u < kCount; ++u) acc[u] = V::Add(acc[u], V::Mul(lines.At(first + u - j), w));
  }
  const Reg edge_before = lines.At(0);
  for (std::int32_t u = 0; u < kCount; ++u) {
    for (std::int32_t j = shared_before + 1; j <= before[u].regular; ++j) {
      acc[u] = V::Add(acc[u], V::Mul(lines.At(first + u - j), V::Set1(lines.weights[j])));
    }
    if (before[u].tail != 0) {
      acc[u] = V::Add(acc[u], V::Mul(edge_before, V::Set1(lines.tails[before[u].tail])));
    }
  }
  // After: the last sample has the fewest regular taps after it.
  const std::int32_t shared_after = after[kCount - 1].regular;
  for (std::int32_t j = 1; j <= shared_after; ++j) {
    const Reg w = V::Set1(lines.weights[j]);
    for (std::int32_t u = 0; u < kCount; ++u) acc[u] = V::Add(acc[u], V::Mul(lines.At(first + u + j), w));
  }
  const Reg edge_after = lines.At(lines.last);
  for (std::int32_t u = 0; u < kCount; ++u) {
    for (std::int32_t j = shared_after + 1; j <= after[u].regular; ++j) {
      acc[u] = V::Add(acc[u], V::Mul(lines.At(first + u + j), V::Set1(lines.weights[j])));
    }
    if (after[u].tail != 0) {
      acc[u] = V::Add(acc[u], V::Mul(edge_after, V::Set1(lines.tails[after[u].tail])));
    }
  }
  for (std::int32_t u = 0; u < kCount; ++u) {
    V::Store(out + static_cast<std::ptrdiff_t>(first + u) * out_step, acc[u]);
  }
}

template <class V>
void FilterLines(const Lines<V>& lines, float* out, std::ptrdiff_t out_step) {
  const std::int32_t length = lines.last + 1;
  std::int32_t n = 0;
  for (; n + kGroup <= length; n += kGroup) FilterGroup<V, kGroup>(lines, n, out, out_step);
  for (; n < length; ++n) FilterGroup<V, 1>(lines, n, out, out_step);
}

inline float* AlignedScratch(float* scratch) {
  const auto address = reinterpret_cast<std::uintptr_t>(scratch);
  const std::uintptr_t bytes = kLaneAlignFloats * sizeof(float);
  const std::uintptr_t offset = (bytes - address % bytes) % bytes;
  return scratch + offset / sizeof(float);
}

// Whether the block's lanes are adjacent floats of the image (a full block of
// columns), so that a sample of every lane is one vector.
template <class V>
bool LanesContiguous(const LaneBlock& block) {
  return block.line_step == 1 && block.lines == V::kLanes;
}

// The block's lines into lanes; lanes past the block's lines hold 0.
template <class V>
void Gather(const LaneBlock& block, float* gathered) {
  const std::ptrdiff_t lanes = V::kLanes;
  if (LanesContiguous<V>(block)) {
    for (std::int32_t n = 0; n < block.length; ++n) {
      V::Store(gathered + n * lanes, V::Load(block.first + n * block.sample_step));
    }
    return;
  }
  for (std::int32_t n = 0; n < block.length; ++n) {
    const float* sample = block.first + n * block.sample_step;
    float* lane = gathered + n * lanes;
    for (std::int32_t k = 0; k < block.lines; ++k) lane[k] = sample[k * block.line_step];
    for (std::int32_t k = block.lines; k < V::kLanes; ++k) lane[k] = 0.0f;
  }
}

template <class V>
void Scatter(const float* filtered, const LaneBlock& block) {
  const std::ptrdiff_t lanes = V::kLanes;
  for (std::int32_t n = 0; n < block.length; ++n) {
    float* sample = block.first + n * block.sample_step;
    const float* lane = filtered + n * lanes;
    for (std::int32_t k = 0; k < block.lines; ++k) sample[k * block.line_step] = lane[k];
  }
}

template <class V>
void SmoothBlock(const LaneBlock& block) {
  float* gathered = AlignedScratch(block.scratch);
  Gather<V>(block, gathered);
  const Lines<V> lines{gathered, block.length - 1, block.weights, block.tails, block.taps};
  if (LanesContiguous<V>(block)) {
    // The gathered copy is the source, so the image itself can take the result.
    FilterLines(lines, block.first, block.sample_step);
    return;
  }
  float* filtered =
      AlignedScratch(gathered + static_cast<std::ptrdiff_t>(block.length) * kMaxLanes);
  FilterLines(lines, filtered, V::kLanes);
  Scatter<V>(filtered, block);
}

}  // namespace
}  // namespace vox::lanes
