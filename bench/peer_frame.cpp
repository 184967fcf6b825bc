// A peer of the whole frame from a general image library, in the same binary
// as BM_Frame: stages comparable to ours on a full-HD 8-bit frame, with the
// library's own threads. Extraction of a brightness height, the separable
// smoothing with our kernel at 20 pixels, the slopes (Sobel), a normal,
// a displaced bilinear resample (remap) and a Phong term with a power.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/peer_library.h"

namespace {

// A soft radial bump over a colour ramp, as the frame benchmarks use.
cv::Mat SceneImage(int w, int h) {
  cv::Mat image(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double cx = (x - w / 2) / (0.5 * w);
      const double cy = (y - h / 2) / (0.5 * h);
      const double r2 = cx * cx + cy * cy;
      const double bump = r2 >= 1.0 ? 0.0 : 1.0 - r2;
      image.at<cv::Vec4b>(y, x) =
          cv::Vec4b(255, static_cast<std::uint8_t>(bump * 255.0),
                    static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h));
    }
  }
  return image;
}

struct Pipeline {
  Pipeline(int w, int h) : input(SceneImage(w, h)), kernel(vox::bench::PeerSmoothingKernel(20.0)) {
    base_x.create(h, w, CV_32F);
    base_y.create(h, w, CV_32F);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        base_x.at<float>(y, x) = static_cast<float>(x);
        base_y.at<float>(y, x) = static_cast<float>(y);
      }
    }
  }

  void Run() {
    // Height: brightness of the drop layer (here the input) minus the cut.
    input.convertTo(channels, CV_32F, 1.0 / 765.0);
    cv::transform(channels, height, cv::Matx14f(0.0f, 1.0f, 1.0f, 1.0f));
    cv::subtract(height, cv::Scalar(0.25), height);
    cv::sepFilter2D(height, smooth, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0,
                    cv::BORDER_REPLICATE);
    // Normal from the slopes: (-dx, -dy, h) / |.|.
    cv::Sobel(smooth, slope_x, CV_32F, 1, 0, 1, -4.0);
    cv::Sobel(smooth, slope_y, CV_32F, 0, 1, 1, -4.0);
    cv::magnitude(slope_x, slope_y, length);
    cv::magnitude(length, smooth, length);
    cv::add(length, cv::Scalar(0.00001), length);
    cv::divide(slope_x, length, normal_x);
    cv::divide(slope_y, length, normal_y);
    cv::divide(smooth, length, normal_z);
    // Displaced, bilinear, mirrored at the borders.
    cv::scaleAdd(normal_x, 220.0, base_x, map_x);
    cv::scaleAdd(normal_y, 220.0, base_y, map_y);
    cv::remap(input, sampled, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    // Phong: diffuse from a light along z, a highlight with a power.
    cv::max(normal_z, 0.0, diffuse);
    cv::pow(diffuse, 20.0, highlight);
    sampled.convertTo(colour, CV_32F);
    cv::Mat weights[] = {diffuse, diffuse, diffuse, diffuse};
    cv::merge(weights, 4, diffuse4);
    cv::multiply(colour, diffuse4, colour);
    cv::Mat highlights[] = {highlight, highlight, highlight, highlight};
    cv::merge(highlights, 4, highlight4);
    cv::scaleAdd(highlight4, 255.0, colour, colour);
    colour.convertTo(output, CV_8U);
  }

  cv::Mat input, kernel, base_x, base_y;
  cv::Mat channels, height, smooth, slope_x, slope_y, length, normal_x, normal_y, normal_z;
  cv::Mat map_x, map_y, sampled, diffuse, highlight, colour, diffuse4, highlight4, output;
};

// Args: w, h, threads (0 = all processors).
void BM_PeerFramePipeline(benchmark::State& state) {
  const auto w = static_cast<int>(state.range(0));
  const auto h = static_cast<int>(state.range(1));
  const auto threads = static_cast<int>(state.range(2));
  vox::bench::UsePeerThreads(threads);
  Pipeline pipeline(w, h);
  for (auto _ : state) {
    pipeline.Run();
    benchmark::DoNotOptimize(pipeline.output.data);
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(w) * h * 1e-6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PeerFramePipeline)
    ->ArgNames({"w", "h", "threads"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
