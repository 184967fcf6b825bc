// The schedules of the height-field smoothing: one pass on the calling thread,
// and both passes spread line by line over the worker pool. The arithmetic is
// the line jobs' (blur_kernel), so both schedules give identical bits.
#include "render/smoothing.h"

#include <algorithm>
#include <array>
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
  return static_cast<std::size_t>(std::max(height->width, height->height)) + 2;
}

// Addresses in pointer-sized arithmetic: y * rowbytes passes 2^31 in large frames.
float* RowStart(const PF_EffectWorld* height, std::int32_t y) {
  void* row = static_cast<char*>(height->data) + static_cast<std::ptrdiff_t>(y) * height->rowbytes;
  return static_cast<float*>(row);
}

float* ColumnStart(const PF_EffectWorld* height, std::int32_t x) {
  return static_cast<float*>(height->data) + x;
}

std::int32_t FloatStride(const PF_EffectWorld* height) {
  return height->rowbytes >> 2;
}

void FillJob(LineJob* job, Axis axis, const PF_EffectWorld* height, std::int32_t taps) {
  job->length = axis == Axis::kRows ? height->width : height->height;
  job->taps = taps;
  job->stride = FloatStride(height);
}

std::int32_t RunRowJob(void* job) {
  return RowJob(static_cast<LineJob*>(job));
}
std::int32_t RunColumnJob(void* job) {
  return ColumnJob(static_cast<LineJob*>(job));
}

std::uint8_t SmoothAxis(double radius, PF_EffectWorld* height, Axis axis) {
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
  LineJob job{};
  job.scratch = scratch;
  job.weights = weights;
  job.tails = tails;
  FillJob(&job, axis, height, taps);
  if (axis == Axis::kRows) {
    for (std::int32_t y = 0; y < height->height; ++y) {
      job.line = RowStart(height, y);
      RowJob(&job);
    }
  } else {
    for (std::int32_t x = 0; x < height->width; ++x) {
      job.line = ColumnStart(height, x);
      ColumnJob(&job);
    }
  }
  OsFreeFixed(scratch);
  OsFreeFixed(tails);
  OsFreeFixed(weights);
  return 0;
}

// One pass over the pool, line k to worker k mod count. The caller's wait before
// each dispatch keeps one job per worker and makes the job record safe to change.
void DispatchPass(Axis axis, double radius, PF_EffectWorld* height, float* weights, float* tails,
                  LineJob* jobs, std::int32_t count) {
  const std::int32_t taps = TapCount(radius);
  BuildBlurKernel(weights, tails, static_cast<float>(radius), taps);
  for (std::int32_t i = 0; i < count; ++i) FillJob(&jobs[i], axis, height, taps);
  const std::int32_t lines = axis == Axis::kRows ? height->height : height->width;
  for (std::int32_t k = 0; k < lines; ++k) {
    const std::int32_t i = k % count;
    PoolWait(i);
    if (axis == Axis::kRows) {
      jobs[i].line = RowStart(height, k);
      PoolDispatch(i, RunRowJob, &jobs[i]);
    } else {
      jobs[i].line = ColumnStart(height, k);
      PoolDispatch(i, RunColumnJob, &jobs[i]);
    }
  }
}

}  // namespace

std::uint8_t SmoothRows(double radius, PF_EffectWorld* height) {
  return SmoothAxis(radius, height, Axis::kRows);
}

std::uint8_t SmoothColumns(double radius, PF_EffectWorld* height) {
  return SmoothAxis(radius, height, Axis::kColumns);
}

std::uint8_t SmoothSingle(double radius_x, double radius_y, PF_EffectWorld* height) {
  const std::uint8_t rows = SmoothRows(radius_x, height);
  const std::uint8_t columns = SmoothColumns(radius_y, height);
  return static_cast<std::uint8_t>(rows | columns);
}

std::int32_t SmoothingWorkerCount() {
  std::int32_t count = 1;
  PoolSize(&count);
  return std::min(count, kMaxSmoothingWorkers);
}

std::uint8_t SmoothPooled(double radius_x, double radius_y, PF_EffectWorld* height,
                          std::int32_t worker_count) {
  radius_x = ClampRadius(radius_x);
  radius_y = ClampRadius(radius_y);
  if (Skipped(radius_x) && Skipped(radius_y)) return 1;
  const std::int32_t count = std::min(worker_count, kMaxSmoothingWorkers);
  // One kernel for both passes, sized for the larger radius.
  const std::int32_t max_taps =
      TapCount(std::max(Skipped(radius_x) ? 0.0 : radius_x, Skipped(radius_y) ? 0.0 : radius_y));
  if (PoolCreate(count) != 0) return SmoothSingle(radius_x, radius_y, height);

  const std::size_t kernel_floats = static_cast<std::size_t>(max_taps) + 2;
  float* weights = AllocateFloats(kernel_floats);
  float* tails = weights != nullptr ? AllocateFloats(kernel_floats) : nullptr;
  std::array<LineJob, kMaxSmoothingWorkers> jobs{};
  bool allocated = tails != nullptr;
  for (std::int32_t i = 0; i < count && allocated; ++i) {
    jobs[i].scratch = AllocateFloats(ScratchFloats(height));
    jobs[i].weights = weights;
    jobs[i].tails = tails;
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

  if (!Skipped(radius_x)) {
    DispatchPass(Axis::kRows, radius_x, height, weights, tails, jobs.data(), count);
    // Barrier: the column pass rewrites the kernel and reads what rows wrote.
    for (std::int32_t i = 0; i < count; ++i) {
      PoolWait(i);
      PoolRelease(i);
    }
  }
  if (!Skipped(radius_y)) {
    DispatchPass(Axis::kColumns, radius_y, height, weights, tails, jobs.data(), count);
  }
  // Waits for every queued column job before anything is freed.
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
