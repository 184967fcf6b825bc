// The smoothstep kernel, its clamp-to-edge sample and the line jobs.
#include "render/blur_kernel.h"

#include <cstddef>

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

namespace {

// Adjacent interior samples filtered together; each keeps its own order of
// accumulation, so the lanes change nothing but how many are in flight.
constexpr std::int32_t kBlock = 8;

// Filters source (length samples) into out[i * stride]. Samples whose taps reach
// an edge go through FilterSample; the interior, whose taps never do, sums the
// same products in the same order without the edge tests.
void FilterLine(const float* source, std::int32_t length, const float* weights, const float* tails,
                std::int32_t taps, float* out, std::ptrdiff_t stride) {
  const std::int32_t first_interior = taps + 1;
  const std::int32_t interior_end = length - 1 - taps;
  std::int32_t i = 0;
  for (; i < length && i < first_interior; ++i) {
    out[i * stride] = FilterSample(i, length, source, weights, tails, taps);
  }
  for (; i + kBlock <= interior_end; i += kBlock) {
    float acc[kBlock];
    for (std::int32_t k = 0; k < kBlock; ++k) acc[k] = source[i + k] * weights[0];
    for (std::int32_t j = 1; j <= taps; ++j) {
      const float w = weights[j];
      for (std::int32_t k = 0; k < kBlock; ++k) acc[k] = acc[k] + source[i + k - j] * w;
    }
    for (std::int32_t j = 1; j <= taps; ++j) {
      const float w = weights[j];
      for (std::int32_t k = 0; k < kBlock; ++k) acc[k] = acc[k] + source[i + k + j] * w;
    }
    for (std::int32_t k = 0; k < kBlock; ++k) out[(i + k) * stride] = acc[k];
  }
  for (; i < length; ++i) out[i * stride] = FilterSample(i, length, source, weights, tails, taps);
}

}  // namespace

std::int32_t RowJob(LineJob* job) {
  float* line = job->line;
  float* scratch = job->scratch;
  for (std::int32_t i = 0; i < job->length; ++i) scratch[i] = line[i];
  FilterLine(scratch, job->length, job->weights, job->tails, job->taps, line, 1);
  return 0;
}

std::int32_t ColumnJob(LineJob* job) {
  // Offsets in pointer-sized arithmetic: a tall frame's column walk passes 2^31
  // bytes long before its sample count does.
  const std::ptrdiff_t stride = job->stride;
  float* line = job->line;
  float* scratch = job->scratch;
  for (std::int32_t i = 0; i < job->length; ++i) scratch[i] = line[i * stride];
  FilterLine(scratch, job->length, job->weights, job->tails, job->taps, line, stride);
  return 0;
}

}  // namespace vox
