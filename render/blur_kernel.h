// The 1-D smoothing filter: the smoothstep kernel with its tail sums, and one
// output sample. Everything is 32-bit float in a fixed order of accumulation;
// FilterSample defines it, and the lane kernels (blur_lanes) that every schedule
// runs sum the same products in the same order. Lengths and radii are in buffer
// pixels.
#pragma once

#include <cstdint>

namespace vox {

// Fills w[0..taps+1] and T[1..taps+1] (T[0] is untouched): w[0] is the centre,
// w[j] the weight at distance j on either side, w[taps+1] = 0, and
// T[j] = w[j] + ... + w[taps+1]. The caller passes taps = floor(radius) + 1
// from its double radius.
void BuildBlurKernel(float* weights, float* tails, float radius, std::int32_t taps);

// Sample index of the filtered line (length >= 1): the sum over j = -taps..taps
// of w[|j|] * line[clamp(index + j, 0, length - 1)], with every tap beyond an
// edge folded into one multiplication by a tail sum.
float FilterSample(std::int32_t index, std::int32_t length, const float* line, const float* weights,
                   const float* tails, std::int32_t taps);

}  // namespace vox
