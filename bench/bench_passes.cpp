// What the passes add to a frame, through the renderer's own frame calls: the
// result alone against the result with each pass and with all three, up to the
// OpenEXR layers the encoding takes. Run on one processor (threads 1) for
// ratios that others' work cannot skew.
#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>
#include <vector>

#include "bench/scene_image.h"
#include "cli/param_values.h"
#include "cli/scene_render.h"
#include "pool/worker_pool.h"

namespace {

using vox::image::Depth;

constexpr A_long kW = 1920;
constexpr A_long kH = 1080;

// The smoothing pool holds to the iteration's thread count, as in a render job.
class ProcessorLimit {
 public:
  explicit ProcessorLimit(int threads) { vox::SetProcessorLimit(threads); }
  ~ProcessorLimit() { vox::SetProcessorLimit(0); }
  ProcessorLimit(const ProcessorLimit&) = delete;
  ProcessorLimit& operator=(const ProcessorLimit&) = delete;
};

// One frame as the renderer makes it, in seconds.
double FrameSeconds(const vox::cli::FrameScene& frame, const vox::cli::RequestedPasses& passes) {
  const auto start = std::chrono::steady_clock::now();
  if (passes.any()) {
    benchmark::DoNotOptimize(vox::cli::RenderScenePasses(frame, passes).layers.values.data());
  } else {
    benchmark::DoNotOptimize(vox::cli::RenderScene(frame).world().data);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time is the frame with the passes; "result_ms" the result alone and
// "ratio" the one over the other, both frames made twice in every iteration,
// so that a machine whose speed drifts slows both alike (passes 0: the result
// alone both times, the ratio of equal frames). Args: depth (0 = 8 bits,
// 1 = 16 bits, 2 = float), high quality, passes (a set of bits: 1 normals,
// 2 ST map, 4 height), threads.
void BM_FramePasses(benchmark::State& state) {
  constexpr Depth kDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};
  vox::image::HostImage input = vox::bench::SceneImage(kW, kH, kDepths[state.range(0)]);
  const std::vector<vox::cli::ParamSetting> settings;
  vox::cli::FrameScene frame;
  frame.input = &input;
  frame.full_width = kW;
  frame.full_height = kH;
  frame.settings = &settings;
  frame.high_quality = state.range(1) != 0;
  frame.threads = static_cast<int>(state.range(3));
  vox::cli::RequestedPasses passes;
  passes.normals = (state.range(2) & 1) != 0;
  passes.st_map = (state.range(2) & 2) != 0;
  passes.height = (state.range(2) & 4) != 0;
  const ProcessorLimit limit(frame.threads);
  double alone = 0.0;
  double with = 0.0;
  for (auto _ : state) {
    // Result, passes, passes, result: whichever of a pair comes first finds
    // the memory the other gave back, and each kind is first once.
    alone += FrameSeconds(frame, {});
    double seconds = FrameSeconds(frame, passes);
    seconds += FrameSeconds(frame, passes);
    alone += FrameSeconds(frame, {});
    with += seconds;
    state.SetIterationTime(seconds / 2.0);
  }
  state.counters["result_ms"] =
      benchmark::Counter(alone * 0.5e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = with / alone;
}

void FramePassesArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"depth", "hq", "passes", "threads"});
  // 8 bits at normal quality, 16 bits at high quality, float at normal quality.
  constexpr struct { int depth, hq; } kFormats[] = {{0, 0}, {1, 1}, {2, 0}};
  for (const auto& format : kFormats) {
    for (const int passes : {0, 1, 2, 4, 7}) bench->Args({format.depth, format.hq, passes, 1});
  }
}
BENCHMARK(BM_FramePasses)->Apply(FramePassesArgs)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
