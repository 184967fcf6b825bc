// Smoothing throughput on a full-HD height field: the calling thread alone
// against the worker pool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/smoothing.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr double kRadius = 20.0;

struct Field {
  Field() : heights(static_cast<std::size_t>(kWidth) * kHeight) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-0.1f, 1.0f);
    for (float& h : heights) h = value(random);
    world.data = heights.data();
    world.rowbytes = kWidth * 4;
    world.width = kWidth;
    world.height = kHeight;
  }
  std::vector<float> heights;
  PF_EffectWorld world{};
};

void ReportRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

// Smoothing in place again and again keeps the cost per frame: it depends on
// the radius and the size, not on the heights.
void BM_SmoothSingle(benchmark::State& state) {
  Field field;
  for (auto _ : state) benchmark::DoNotOptimize(vox::SmoothSingle(kRadius, kRadius, &field.world));
  ReportRate(state);
}
BENCHMARK(BM_SmoothSingle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmoothPooled(benchmark::State& state) {
  Field field;
  const auto workers = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(vox::SmoothPooled(kRadius, kRadius, &field.world, workers));
  }
  ReportRate(state);
}
BENCHMARK(BM_SmoothPooled)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the render driver gets: processors capped at 16.
void BM_SmoothHeightField(benchmark::State& state) {
  Field field;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vox::SmoothHeightField(kRadius, kRadius, &field.world));
  }
  state.counters["workers"] = vox::SmoothingWorkerCount();
  ReportRate(state);
}
BENCHMARK(BM_SmoothHeightField)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
