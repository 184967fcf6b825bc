// The lane filter on eight-lane vectors. This file alone is compiled for AVX2
// (not FMA: the products and sums stay separate); it is entered only after the
// processor was asked, and nothing here is shared with other translation units.
#include <immintrin.h>

#include "render/blur_lanes_impl.h"

namespace vox {
namespace {

struct Avx2 {
  static constexpr std::int32_t kLanes = 8;
  using Reg = __m256;
  static Reg Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, Reg v) { _mm256_storeu_ps(p, v); }
  static Reg Set1(float value) { return _mm256_set1_ps(value); }
  static Reg Mul(Reg a, Reg b) { return _mm256_mul_ps(a, b); }
  static Reg Add(Reg a, Reg b) { return _mm256_add_ps(a, b); }
};

}  // namespace

void SmoothBlockAvx2(const LaneBlock& block) {
  lanes::SmoothBlock<Avx2>(block);
}

}  // namespace vox
