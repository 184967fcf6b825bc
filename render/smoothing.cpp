// The schedules of the height-field smoothing: one pass on the calling thread,
// and both passes spread over the worker pool in blocks of adjacent lines. The
// arithmetic is the lane kernels' (blur_lanes), whose every lane is FilterSample,
// so all schedules and instruction sets give identical bits.
#include "render/smoothing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "pool/worker_pool.h"
#include "render/pooled_work.h"

namespace vox {
namespace {

enum class Axis { kRows, kColumns };

double ClampRadius(double radius) {
  return std::min(radius, kMaxSmoothingRadius);
}

// NaN counts as no radius.
bool Skipped(double radius) {
  return !(radius > 0.0);
}

std::int32_t TapCount(double radius) {
  return static_cast<std::int32_t>(std::floor(radius)) + 1;
}

float* AllocateFloats(std::size_t count) {
  return static_cast<float*>(OsAllocateFixed(count * sizeof(float)));
}

std::size_t ScratchFloats(const PF_EffectWorld* height) {
  return LaneScratchFloats(height->width, height->height);
}

// Strides in pointer-sized arithmetic: y * rowbytes passes 2^31 in large frames.
std::ptrdiff_t FloatStride(const PF_EffectWorld* height) {
  return height->rowbytes >> 2;
}

// Blocks of rows are one group of lanes: rows walk no pages in vain, and small
// blocks balance the workers best. Blocks of columns are whole panels.
std::int32_t BlockLines(Axis axis, const LaneKernel& kernel) {
  return axis == Axis::kRows ? kernel.lanes : kernel.lanes * kPanelGroups;
}

// One pass over the image: its kernel and its blocks of adjacent lines.
struct Pass {
  Pass(const LaneKernel& kernel, PF_EffectWorld* image, Axis pass_axis, const float* pass_weights,
       const float* pass_tails, double radius)
      : lanes(&kernel),
        height(image),
        axis(pass_axis),
        weights(pass_weights),
        tails(pass_tails),
        taps(Skipped(radius) ? 0 : TapCount(radius)),  // a skipped pass is never run
        lines(axis == Axis::kRows ? image->height : image->width),
        block_lines(BlockLines(axis, kernel)),
        blocks((lines + block_lines - 1) / block_lines) {}

  const LaneKernel* lanes;
  PF_EffectWorld* height;
  Axis axis;
  const float* weights;
  const float* tails;
  std::int32_t taps;
  std::int32_t lines;
  std::int32_t block_lines;
  std::int32_t blocks;
};

LaneBlock BlockOf(const Pass& pass, std::int32_t index, float* scratch) {
  const std::int32_t first_line = index * pass.block_lines;
  const std::ptrdiff_t stride = FloatStride(pass.height);
  auto* data = static_cast<float*>(pass.height->data);
  LaneBlock block{};
  block.lines = std::min(pass.block_lines, pass.lines - first_line);
  block.scratch = scratch;
  block.weights = pass.weights;
  block.tails = pass.tails;
  block.taps = pass.taps;
  if (pass.axis == Axis::kRows) {
    block.first = data + first_line * stride;
    block.line_step = stride;
    block.sample_step = 1;
    block.length = pass.height->width;
  } else {
    block.first = data + first_line;
    block.line_step = 1;
    block.sample_step = stride;
    block.length = pass.height->height;
  }
  return block;
}

void SmoothBlocks(const Pass& pass, std::int32_t begin, std::int32_t end, float* scratch) {
  for (std::int32_t b = begin; b < end; ++b) pass.lanes->smooth_block(BlockOf(pass, b, scratch));
}

// A pass over the pool: every worker has its own scratch.
struct PooledPass {
  const Pass* pass;
  float* const* scratch;
};

void SmoothShare(void* context, std::int32_t worker, std::int32_t begin, std::int32_t end) {
  const auto* pooled = static_cast<const PooledPass*>(context);
  SmoothBlocks(*pooled->pass, begin, end, pooled->scratch[worker]);
}

std::uint8_t SmoothAxis(double radius, PF_EffectWorld* height, Axis axis,
                        const LaneKernel& kernel) {
  radius = ClampRadius(radius);
  if (Skipped(radius)) return 1;
  const std::int32_t taps = TapCount(radius);
  const std::size_t kernel_floats = static_cast<std::size_t>(taps) + 2;
  float* weights = AllocateFloats(kernel_floats);
  float* tails = weights != nullptr ? AllocateFloats(kernel_floats) : nullptr;
  float* scratch = tails != nullptr ? AllocateFloats(ScratchFloats(height)) : nullptr;
  if (scratch == nullptr) {
    OsFreeFixed(tails);
    OsFreeFixed(weights);
    return 1;
  }
  BuildBlurKernel(weights, tails, static_cast<float>(radius), taps);
  const Pass pass(kernel, height, axis, weights, tails, radius);
  SmoothBlocks(pass, 0, pass.blocks, scratch);
  OsFreeFixed(scratch);
  OsFreeFixed(tails);
  OsFreeFixed(weights);
  return 0;
}

// Every worker's scratch, cleared by the workers side by side rather than all
// on the calling thread.
struct ScratchAllocation {
  float** scratch;
  std::size_t floats;
};

void AllocateScratchShare(void* context, std::int32_t /*worker*/, std::int32_t begin,
                          std::int32_t end) {
  const auto* allocation = static_cast<const ScratchAllocation*>(context);
  for (std::int32_t i = begin; i < end; ++i) {
    allocation->scratch[i] = AllocateFloats(allocation->floats);
  }
}

// Both kernels' taps share one buffer: the second pass rebuilds it after the
// first has finished.
void SmoothPassOnPool(Axis axis, double radius, PF_EffectWorld* height, const LaneKernel& kernel,
                      float* weights, float* tails, float* const* scratch, std::int32_t workers) {
  if (Skipped(radius)) return;
  const Pass pass(kernel, height, axis, weights, tails, radius);
  BuildBlurKernel(weights, tails, static_cast<float>(radius), pass.taps);
  PooledPass pooled{&pass, scratch};
  SharePoolWork(workers, pass.blocks, SmoothShare, &pooled);
}

}  // namespace

std::uint8_t SmoothRows(double radius, PF_EffectWorld* height, const LaneKernel& kernel) {
  return SmoothAxis(radius, height, Axis::kRows, kernel);
}

std::uint8_t SmoothColumns(double radius, PF_EffectWorld* height, const LaneKernel& kernel) {
  return SmoothAxis(radius, height, Axis::kColumns, kernel);
}

std::uint8_t SmoothSingle(double radius_x, double radius_y, PF_EffectWorld* height,
                          const LaneKernel& kernel) {
  const std::uint8_t rows = SmoothRows(radius_x, height, kernel);
  const std::uint8_t columns = SmoothColumns(radius_y, height, kernel);
  return static_cast<std::uint8_t>(rows | columns);
}

std::int32_t SmoothingWorkerCount() {
  return PoolWorkerCount();
}

std::uint8_t SmoothOnPool(double radius_x, double radius_y, PF_EffectWorld* height,
                          std::int32_t workers, const LaneKernel& kernel) {
  radius_x = ClampRadius(radius_x);
  radius_y = ClampRadius(radius_y);
  if (Skipped(radius_x) && Skipped(radius_y)) return 1;
  // One kernel for both passes, sized for the larger radius.
  const std::int32_t max_taps =
      TapCount(std::max(Skipped(radius_x) ? 0.0 : radius_x, Skipped(radius_y) ? 0.0 : radius_y));
  const std::size_t kernel_floats = static_cast<std::size_t>(max_taps) + 2;
  float* weights = AllocateFloats(kernel_floats);
  float* tails = weights != nullptr ? AllocateFloats(kernel_floats) : nullptr;
  std::array<float*, kMaxSmoothingWorkers> scratch{};
  bool allocated = tails != nullptr;
  if (allocated) {
    ScratchAllocation allocation{scratch.data(), ScratchFloats(height)};
    SharePoolWork(workers, workers, AllocateScratchShare, &allocation);
    allocated = std::all_of(scratch.begin(), scratch.begin() + workers,
                            [](const float* s) { return s != nullptr; });
  }
  if (allocated) {
    SmoothPassOnPool(Axis::kRows, radius_x, height, kernel, weights, tails, scratch.data(),
                     workers);
    SmoothPassOnPool(Axis::kColumns, radius_y, height, kernel, weights, tails, scratch.data(),
                     workers);
  }
  // Every job has returned: the passes end on a barrier.
  for (std::int32_t i = 0; i < workers; ++i) OsFreeFixed(scratch[i]);
  OsFreeFixed(tails);
  OsFreeFixed(weights);
  return allocated ? 0 : 1;
}

std::uint8_t SmoothPooled(double radius_x, double radius_y, PF_EffectWorld* height,
                          std::int32_t worker_count, const LaneKernel& kernel) {
  if (Skipped(ClampRadius(radius_x)) && Skipped(ClampRadius(radius_y))) return 1;
  const FramePool pool(worker_count);
  if (!pool.started()) return SmoothSingle(radius_x, radius_y, height, kernel);
  return SmoothOnPool(radius_x, radius_y, height, pool.workers(), kernel);
}

std::uint8_t SmoothPooled(double radius_x, double radius_y, PF_EffectWorld* height) {
  return SmoothPooled(radius_x, radius_y, height, SmoothingWorkerCount());
}

std::uint8_t SmoothHeightField(double radius_x, double radius_y, PF_EffectWorld* height) {
  return SmoothPooled(radius_x, radius_y, height);
}

}  // namespace vox
