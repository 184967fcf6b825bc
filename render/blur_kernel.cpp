// The smoothstep kernel and its clamp-to-edge sample.
#include "render/blur_kernel.h"

namespace vox {
namespace {

float Smoothstep(float x) {
  if (x <= 0.0f) return 0.0f;
  if (x >= 1.0f) return 1.0f;
  return x * x * (3.0f - 2.0f * x);
}

}  // namespace

void BuildBlurKernel(float* weights, float* tails, float radius, std::int32_t taps) {
  // The ramp reaches 0 at distance radius + 1, so w[taps + 1] is always 0 and a
  // fractional radius leaves a small last tap at taps.
  const float ramp = radius + 1.0f;
  const float inverse = 1.0f / ramp;
  weights[0] = 1.0f;
  // The centre counts half, so that centre plus both sides sum to 1 after scaling.
  float sum = 0.5f;
  for (std::int32_t j = 1; j <= taps + 1; ++j) {
    weights[j] = Smoothstep((ramp - static_cast<float>(j)) * inverse);
    sum = sum + weights[j];
  }
  const float scale = 0.5f / sum;
  for (std::int32_t j = 0; j <= taps + 1; ++j) weights[j] = weights[j] * scale;
  float acc = 0.0f;
  for (std::int32_t j = taps + 1; j >= 1; --j) {
    acc = acc + weights[j];
    tails[j] = acc;
  }
}

float FilterSample(std::int32_t index, std::int32_t length, const float* line, const float* weights,
                   const float* tails, std::int32_t taps) {
  const std::int32_t last = length - 1;
  float acc = line[index] * weights[0];
  std::int32_t position = index > 0 ? index - 1 : index;
  for (std::int32_t j = 1; j <= taps; ++j) {
    if (position == 0) {
      acc = acc + line[0] * tails[j];
      break;
    }
    acc = acc + line[position] * weights[j];
    --position;
  }
  position = index < last ? index + 1 : index;
  for (std::int32_t j = 1; j <= taps; ++j) {
    if (position == last) {
      acc = acc + line[last] * tails[j];
      break;
    }
    acc = acc + line[position] * weights[j];
    ++position;
  }
  return acc;
}

}  // namespace vox
