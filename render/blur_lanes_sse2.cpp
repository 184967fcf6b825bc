// The lane filter on four-lane vectors, which every x86-64 processor runs.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "render/blur_lanes_impl.h"

namespace vox {
namespace {

// Stateless policy handed to lanes::SmoothBlock as its V.
struct Sse2 {
  static constexpr std::int32_t kLanes = 4;
  using Reg = __m128;
  // Unaligned because image rows may start at any float; only the scratch lines are aligned.
  static Reg Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, Reg v) { _mm_storeu_ps(p, v); }
  static Reg Set1(float value) { return _mm_set1_ps(value); }
  static Reg Mul(Reg a, Reg b) { return _mm_mul_ps(a, b); }
  static Reg Add(Reg a, Reg b) { return _mm_add_ps(a, b); }
  static Reg Zero() { return _mm_setzero_ps(); }
  // Its own inverse, so GatherRows and ScatterRows both use it.
  static void Transpose(Reg r[4]) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
};

}  // namespace

// Ten rows run as groups of 4, 4 and 2.
void SmoothBlockSse2(const LaneBlock& block) {
  lanes::SmoothBlock<Sse2>(block);
}

}  // namespace vox
