// A 1080p frame through the OpenFX bundle and our own OpenFX host, whole and
// in four tiles, at each pixel depth, in megapixels per second of output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/ofx/ofx_test_host.h"

namespace {

using vox::ofxtest::Depth;
using vox::ofxtest::Image;
using vox::ofxtest::TestHost;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A soft radial bump over a colour ramp, as the software host's benchmark draws it.
Image Scene(Depth depth) {
  Image image({0, 0, kWidth, kHeight}, depth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double cx = (x - kWidth / 2) / (0.5 * kWidth);
      const double cy = (y - kHeight / 2) / (0.5 * kHeight);
      const double r2 = cx * cx + cy * cy;
      const double rgba[4] = {r2 >= 1.0 ? 0.0 : 1.0 - r2, static_cast<double>(x) / kWidth,
                              static_cast<double>(y) / kHeight, 1.0};
      std::byte* at = image.At(x, y);
      for (int c = 0; c < 4; ++c) {
        switch (depth) {
          case Depth::kByte:
            at[c] = static_cast<std::byte>(rgba[c] * 255.0 + 0.5);
            break;
          case Depth::kShort: {
            const auto v = static_cast<std::uint16_t>(rgba[c] * 65535.0 + 0.5);
            std::memcpy(at + 2 * c, &v, sizeof v);
            break;
          }
          case Depth::kFloat: {
            const auto v = static_cast<float>(rgba[c]);
            std::memcpy(at + 4 * c, &v, sizeof v);
            break;
          }
        }
      }
    }
  }
  return image;
}

// Args: depth (0 byte, 1 short, 2 float), tiles (1 or 4).
void BM_OfxFrame(benchmark::State& state) {
  const auto depth = static_cast<Depth>(state.range(0));
  const bool tiled = state.range(1) == 4;
  Image source = Scene(depth);
  TestHost host(VOX_OFX_BINARY);
  host.faults().threads = 0;  // as many as the machine has
  if (host.Load() != kOfxStatOK || host.Describe() != kOfxStatOK ||
      host.DescribeInContext(kOfxImageEffectContextFilter) != kOfxStatOK) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  host.SetSource(&source);
  host.SetDrop(nullptr);
  host.CreateInstance();
  host.MakeOutput(std::byte{0});
  const int mx = kWidth / 2, my = kHeight / 2;
  for (auto _ : state) {
    if (tiled) {
      for (const OfxRectI tile :
           {OfxRectI{0, 0, mx, my}, OfxRectI{mx, 0, kWidth, my}, OfxRectI{0, my, mx, kHeight},
            OfxRectI{mx, my, kWidth, kHeight}}) {
        if (host.Render(tile) != kOfxStatOK) state.SkipWithError("render failed");
      }
    } else if (host.Render(source.bounds) != kOfxStatOK) {
      state.SkipWithError("render failed");
    }
  }
  state.counters["MP/s"] =
      benchmark::Counter(kWidth * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OfxFrame)
    ->ArgNames({"depth", "tiles"})
    ->ArgsProduct({{0, 1, 2}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
