// Smoothing throughput: both passes as the render driver runs them, on the
// calling thread, on the worker pool, and on what the driver gets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench/smoothing_field.h"
#include "render/smoothing.h"

namespace {

using vox::bench::SmoothingField;

// Taps summed by both passes per frame, counting each tap of each output sample.
void ReportRates(benchmark::State& state, std::int32_t w, std::int32_t h, double radius) {
  const double samples = static_cast<double>(w) * h;
  const double taps = 2.0 * std::floor(radius) + 3.0;
  state.counters["MP/s"] =
      benchmark::Counter(samples * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["Gtap/s"] = benchmark::Counter(2.0 * samples * taps * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Smoothing in place again and again keeps the cost per frame: it depends on
// the radius and the size, not on the heights.
// Args: w, h, r (both radii), threads (0 = the driver's worker count).
void BM_Smooth(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto radius = static_cast<double>(state.range(2));
  const auto threads = static_cast<std::int32_t>(state.range(3));
  SmoothingField field(w, h);
  for (auto _ : state) {
    const std::uint8_t result = threads == 0
                                    ? vox::SmoothHeightField(radius, radius, &field.world)
                                    : vox::SmoothPooled(radius, radius, &field.world, threads);
    if (result != 0) state.SkipWithError("smoothing failed");
  }
  state.counters["workers"] = threads == 0 ? vox::SmoothingWorkerCount() : threads;
  ReportRates(state, w, h, radius);
}
BENCHMARK(BM_Smooth)
    ->ArgNames({"w", "h", "r", "threads"})
    ->ArgsProduct({{1920}, {1080}, {20, 500}, {1, 0}})
    ->ArgsProduct({{3840}, {2160}, {20, 500}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One pass on the calling thread, to tell the rows' cost from the columns'.
// Args: w, h, r, columns (0 = the row pass, 1 = the column pass).
void BM_SmoothPass(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto radius = static_cast<double>(state.range(2));
  const bool columns = state.range(3) != 0;
  SmoothingField field(w, h);
  for (auto _ : state) {
    const std::uint8_t result =
        columns ? vox::SmoothColumns(radius, &field.world) : vox::SmoothRows(radius, &field.world);
    if (result != 0) state.SkipWithError("smoothing failed");
  }
  state.counters["Gtap/s"] =
      benchmark::Counter(static_cast<double>(w) * h * (2.0 * std::floor(radius) + 3.0) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SmoothPass)
    ->ArgNames({"w", "h", "r", "columns"})
    ->ArgsProduct({{1920}, {1080}, {20, 500}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The calling thread alone: the fallback when the pool cannot start.
void BM_SmoothSingle(benchmark::State& state) {
  const auto radius = static_cast<double>(state.range(0));
  SmoothingField field(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(vox::SmoothSingle(radius, radius, &field.world));
  ReportRates(state, 1920, 1080, radius);
}
BENCHMARK(BM_SmoothSingle)->ArgName("r")->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmoothPooled(benchmark::State& state) {
  SmoothingField field(1920, 1080);
  const auto workers = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(vox::SmoothPooled(20.0, 20.0, &field.world, workers));
  }
  ReportRates(state, 1920, 1080, 20.0);
}
BENCHMARK(BM_SmoothPooled)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
