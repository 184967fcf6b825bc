// Peers from a general image library, measured beside our own stages in the
// same binary: the separable filter on the same field with the same kernel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/peer_library.h"
#include "bench/smoothing_field.h"

namespace {

// Args: w, h, r, threads (0 = all processors); clamp-to-edge like ours.
void BM_PeerSepFilter2D(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto radius = static_cast<double>(state.range(2));
  vox::bench::UsePeerThreads(static_cast<std::int32_t>(state.range(3)));
  vox::bench::SmoothingField field(w, h);
  const cv::Mat source(h, w, CV_32F, field.heights.data());
  cv::Mat filtered(h, w, CV_32F);
  const cv::Mat kernel = vox::bench::PeerSmoothingKernel(radius);
  for (auto _ : state) {
    cv::sepFilter2D(source, filtered, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0,
                    cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(filtered.data);
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(w) * h * 1e-6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PeerSepFilter2D)
    ->ArgNames({"w", "h", "r", "threads"})
    ->ArgsProduct({{1920}, {1080}, {20, 500}, {1, 0}})
    ->ArgsProduct({{3840}, {2160}, {20, 500}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
