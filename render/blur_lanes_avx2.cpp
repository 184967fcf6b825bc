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
  static Reg Zero() { return _mm256_setzero_ps(); }
  // Pairs, then quads within each half, then the halves.
  static void Transpose(Reg r[8]) {
    Reg pairs[8];
    for (int k = 0; k < 8; k += 2) {
      pairs[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
      pairs[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    Reg quads[8];
    for (int k = 0; k < 8; k += 4) {
      for (int h = 0; h < 2; ++h) {
        quads[k + 2 * h] = _mm256_shuffle_ps(pairs[k + h], pairs[k + h + 2], 0x44);
        quads[k + 2 * h + 1] = _mm256_shuffle_ps(pairs[k + h], pairs[k + h + 2], 0xEE);
      }
    }
    for (int k = 0; k < 4; ++k) {
      r[k] = _mm256_permute2f128_ps(quads[k], quads[k + 4], 0x20);
      r[k + 4] = _mm256_permute2f128_ps(quads[k], quads[k + 4], 0x31);
    }
  }
};

}  // namespace

void SmoothBlockAvx2(const LaneBlock& block) {
  lanes::SmoothBlock<Avx2>(block);
}

}  // namespace vox
