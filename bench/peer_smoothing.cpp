// Peers from a general image library, measured beside our own stages in the
// same binary: the separable filter on the same field with the same kernel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/smoothing_field.h"
#include "render/blur_kernel.h"

namespace {

// The smoothing kernel as 2 * taps + 1 coefficients, w[|j|] at offset j.
cv::Mat SymmetricKernel(double radius) {
  const auto taps = static_cast<std::int32_t>(std::floor(radius)) + 1;
  std::vector<float> weights(static_cast<std::size_t>(taps) + 2);
  std::vector<float> tails(weights.size());
  vox::BuildBlurKernel(weights.data(), tails.data(), static_cast<float>(radius), taps);
  cv::Mat kernel(2 * taps + 1, 1, CV_32F);
  for (std::int32_t j = -taps; j <= taps; ++j) kernel.at<float>(j + taps) = weights[std::abs(j)];
  return kernel;
}

void UseThreads(std::int32_t threads) {
  cv::setNumThreads(threads == 0 ? cv::getNumberOfCPUs() : threads);
}

// Args: w, h, r, threads (0 = all processors); clamp-to-edge like ours.
void BM_PeerSepFilter2D(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto radius = static_cast<double>(state.range(2));
  UseThreads(static_cast<std::int32_t>(state.range(3)));
  vox::bench::SmoothingField field(w, h);
  const cv::Mat source(h, w, CV_32F, field.heights.data());
  cv::Mat filtered(h, w, CV_32F);
  const cv::Mat kernel = SymmetricKernel(radius);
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
