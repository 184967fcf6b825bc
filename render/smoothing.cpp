// The schedules of the height-field smoothing: one pass on the calling thread,
// and both passes spread over the worker pool in blocks of adjacent lines. The
// arithmetic is the lane kernels' (blur_lanes), whose every lane is FilterSample,
// so all schedules and instruction sets give identical bits.
#include "render/smoothing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "pool/worker_pool.h"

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
       const float* pass_tails, double radius, std::int32_t worker_count)
      : lanes(&kernel),
        height(image),
        axis(pass_axis),
        weights(pass_weights),
        tails(pass_tails),
        taps(Skipped(radius) ? 0 : TapCount(radius)),  // a skipped pass is never run
        lines(axis == Axis::kRows ? image->height : image->width),
        block_lines(BlockLines(axis, kernel)),
        blocks((lines + block_lines - 1) / block_lines),
        workers(worker_count) {}

  const LaneKernel* lanes;
  PF_EffectWorld* height;
  Axis axis;
  const float* weights;
  const float* tails;
  std::int32_t taps;
  std::int32_t lines;
  std::int32_t block_lines;
  std::int32_t blocks;
  std::int32_t workers;
  std::atomic<std::int32_t> next_block{0};  // the first block nobody has taken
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

// Guided self-scheduling: each take is a share of what is left, so a worker's
// blocks are contiguous runs, large at first and small at the end, and a slow
// core only delays the last few.
bool TakeBlocks(Pass* pass, std::int32_t* begin, std::int32_t* end) {
  std::int32_t start = pass->next_block.load(std::memory_order_relaxed);
  while (start < pass->blocks) {
    const std::int32_t share = std::max((pass->blocks - start) / (2 * pass->workers), 1);
    if (pass->next_block.compare_exchange_weak(start, start + share, std::memory_order_relaxed)) {
      *begin = start;
      *end = start + share;
      return true;
    }
  }
  return false;
}

// One worker's part of a pass: blocks until none are left.
struct PassJob {
  Pass* pass;
  float* scratch;  // this worker's own
};

std::int32_t RunPassJob(void* data) {
  auto* job = static_cast<PassJob*>(data);
  std::int32_t begin = 0;
  std::int32_t end = 0;
  while (TakeBlocks(job->pass, &begin, &end)) SmoothBlocks(*job->pass, begin, end, job->scratch);
  return 0;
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
  const Pass pass(kernel, height, axis, weights, tails, radius, 1);
  SmoothBlocks(pass, 0, pass.blocks, scratch);
  OsFreeFixed(scratch);
  OsFreeFixed(tails);
  OsFreeFixed(weights);
  return 0;
}

// One pass over the pool: one job per worker, each taking blocks until the
// pass is done. The caller's wait before each dispatch keeps one job per worker.
void DispatchPass(Pass* pass, double radius, float* weights, float* tails,
                  std::array<PassJob, kMaxSmoothingWorkers>& jobs) {
  BuildBlurKernel(weights, tails, static_cast<float>(radius), pass->taps);
  for (std::int32_t i = 0; i < pass->workers; ++i) {
    PoolWait(i);
    jobs[i].pass = pass;
    PoolDispatch(i, RunPassJob, &jobs[i]);
  }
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
  std::int32_t count = 1;
  PoolSize(&count);
  return std::min(count, kMaxSmoothingWorkers);
}

std::uint8_t SmoothPooled(double radius_x, double radius_y, PF_EffectWorld* height,
                          std::int32_t worker_count, const LaneKernel& kernel) {
  radius_x = ClampRadius(radius_x);
  radius_y = ClampRadius(radius_y);
  if (Skipped(radius_x) && Skipped(radius_y)) return 1;
  const std::int32_t count = std::min(worker_count, kMaxSmoothingWorkers);
  // One kernel for both passes, sized for the larger radius.
  const std::int32_t max_taps =
      TapCount(std::max(Skipped(radius_x) ? 0.0 : radius_x, Skipped(radius_y) ? 0.0 : radius_y));
  if (PoolCreate(count) != 0) return SmoothSingle(radius_x, radius_y, height, kernel);

  const std::size_t kernel_floats = static_cast<std::size_t>(max_taps) + 2;
  float* weights = AllocateFloats(kernel_floats);
  float* tails = weights != nullptr ? AllocateFloats(kernel_floats) : nullptr;
  std::array<PassJob, kMaxSmoothingWorkers> jobs{};
  bool allocated = tails != nullptr;
  for (std::int32_t i = 0; i < count && allocated; ++i) {
    jobs[i].scratch = AllocateFloats(ScratchFloats(height));
    allocated = jobs[i].scratch != nullptr;
  }

  const auto free_buffers = [&] {
    for (std::int32_t i = 0; i < count; ++i) OsFreeFixed(jobs[i].scratch);
    OsFreeFixed(tails);
    OsFreeFixed(weights);
  };
  if (!allocated) {
    // No job was dispatched: the buffers can go before the workers.
    free_buffers();
    PoolDestroy(count);
    return 1;
  }

  Pass rows(kernel, height, Axis::kRows, weights, tails, radius_x, count);
  Pass columns(kernel, height, Axis::kColumns, weights, tails, radius_y, count);
  if (!Skipped(radius_x)) {
    DispatchPass(&rows, radius_x, weights, tails, jobs);
    // Barrier: the column pass rewrites the kernel and reads what rows wrote.
    for (std::int32_t i = 0; i < count; ++i) {
      PoolWait(i);
      PoolRelease(i);
    }
  }
  if (!Skipped(radius_y)) DispatchPass(&columns, radius_y, weights, tails, jobs);
  // Waits for every queued job before anything is freed.
  PoolDestroy(count);
  free_buffers();
  return 0;
}

std::uint8_t SmoothPooled(double radius_x, double radius_y, PF_EffectWorld* height) {
  return SmoothPooled(radius_x, radius_y, height, SmoothingWorkerCount());
}

std::uint8_t SmoothHeightField(double radius_x, double radius_y, PF_EffectWorld* height) {
  return SmoothPooled(radius_x, radius_y, height);
}

}  // namespace vox
