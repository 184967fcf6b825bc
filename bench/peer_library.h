// What the general image library's peers share: our smoothing kernel in its
// form, and its thread count in ours.
#pragma once

#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "render/blur_kernel.h"

namespace vox::bench {

// The smoothing kernel as 2 * taps + 1 coefficients, w[|j|] at offset j.
inline cv::Mat PeerSmoothingKernel(double radius) {
  const auto taps = static_cast<std::int32_t>(std::floor(radius)) + 1;
  std::vector<float> weights(static_cast<std::size_t>(taps) + 2);
  std::vector<float> tails(weights.size());
  BuildBlurKernel(weights.data(), tails.data(), static_cast<float>(radius), taps);
  cv::Mat kernel(2 * taps + 1, 1, CV_32F);
  for (std::int32_t j = -taps; j <= taps; ++j) kernel.at<float>(j + taps) = weights[std::abs(j)];
  return kernel;
}

// 0 = every processor, as our benchmarks count.
inline void UsePeerThreads(std::int32_t threads) {
  cv::setNumThreads(threads == 0 ? cv::getNumberOfCPUs() : threads);
}

}  // namespace vox::bench
