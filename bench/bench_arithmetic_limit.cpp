// The arithmetic ceiling the filters are measured against: a tight loop of
// separate 8-lane multiplies and adds (no fused multiply-add), one tap being one
// multiply and one add in one lane.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <immintrin.h>
#include <thread>

namespace {

constexpr std::int64_t kSteps = 1 << 20;
constexpr int kChains = 8;  // enough independent sums to hide the adder's latency

// 8 lanes x kChains chains x kSteps taps; returns a value so nothing is dropped.
// As in a filter, the products do not depend on the sums.
__attribute__((target("avx2"))) float TapLoop(float seed) {
  __m256 weight = _mm256_set1_ps(0.999f);
  __m256 sample[kChains];
  __m256 acc[kChains];
  for (int c = 0; c < kChains; ++c) {
    sample[c] = _mm256_set1_ps(seed + static_cast<float>(c));
    acc[c] = _mm256_setzero_ps();
  }
  for (std::int64_t s = 0; s < kSteps; ++s) {
    // Opaque to the compiler, so the products are not hoisted out of the loop.
    asm volatile("" : "+x"(weight));
    for (int c = 0; c < kChains; ++c) {
      acc[c] = _mm256_add_ps(acc[c], _mm256_mul_ps(sample[c], weight));
    }
  }
  __m256 total = acc[0];
  for (int c = 1; c < kChains; ++c) total = _mm256_add_ps(total, acc[c]);
  return _mm256_cvtss_f32(total);
}

// Run with ->Threads(n): the counters add up over the threads.
void BM_ArithmeticLimit(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(TapLoop(0.5f));
  // Each thread counts its own taps; the sum is over the wall time.
  state.counters["Gtap/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 8.0 * kChains * kSteps * 1e-9,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArithmeticLimit)
    ->Threads(1)
    ->Threads(static_cast<int>(std::thread::hardware_concurrency()))
    ->UseRealTime();

}  // namespace
