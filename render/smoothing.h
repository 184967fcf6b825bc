// Height-field smoothing: the field is blurred in place, every row with the
// horizontal radius and then every column with the vertical one, on the worker
// pool or, when the pool cannot start, on the calling thread. Radii are in
// buffer pixels, clamped to 1000; a radius at or below 0 skips its pass.
// Results are bytes: 0 = the passes ran, 1 = nothing or not everything was done.
#pragma once

#include <cstdint>

#include "host_api/effect_api.h"
#include "render/blur_kernel.h"
#include "render/blur_lanes.h"
#include "render/pooled_work.h"

namespace vox {

inline constexpr double kMaxSmoothingRadius = 1000.0;
inline constexpr std::int32_t kMaxSmoothingWorkers = kMaxPoolWorkers;

// The entry the render driver calls; runs SmoothPooled.
std::uint8_t SmoothHeightField(double radius_x, double radius_y, PF_EffectWorld* height);

// Processors (PoolSize) capped at kMaxSmoothingWorkers.
std::int32_t SmoothingWorkerCount();

// Both passes on SmoothingWorkerCount workers.
std::uint8_t SmoothPooled(double radius_x, double radius_y, PF_EffectWorld* height);
// The same on a given number of workers (capped at kMaxSmoothingWorkers); falls
// back to SmoothSingle when the pool cannot be created. Every lane kernel gives
// the same bits; the choice is for tests and benchmarks.
std::uint8_t SmoothPooled(double radius_x, double radius_y, PF_EffectWorld* height,
                          std::int32_t worker_count, const LaneKernel& kernel = BestLanes());

// Both passes on a pool already running with `workers` workers, which are
// free again on return; 0, or 1 when nothing was to be done or the buffers
// could not be had (the image is then unchanged).
std::uint8_t SmoothOnPool(double radius_x, double radius_y, PF_EffectWorld* height,
                          std::int32_t workers, const LaneKernel& kernel = BestLanes());

// Rows then columns on the calling thread, always both; the OR of their results.
std::uint8_t SmoothSingle(double radius_x, double radius_y, PF_EffectWorld* height,
                          const LaneKernel& kernel = BestLanes());
// One pass on the calling thread: 0 done, 1 skipped or out of memory (the image
// is then unchanged).
std::uint8_t SmoothRows(double radius, PF_EffectWorld* height,
                        const LaneKernel& kernel = BestLanes());
std::uint8_t SmoothColumns(double radius, PF_EffectWorld* height,
                           const LaneKernel& kernel = BestLanes());

}  // namespace vox
