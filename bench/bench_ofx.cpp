// A 1080p frame through the OpenFX bundle and our own OpenFX host, in
// megapixels per second of output: whole and in four tiles; in 16 strips
// rendered from 16 threads at once, as scanline hosts ask for them; and four
// frames one after another against four side by side. Caches are purged
// before every round, so each round renders frames never seen.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "tests/ofx/ofx_test_host.h"

namespace {

using vox::ofxtest::Depth;
using vox::ofxtest::Image;
using vox::ofxtest::TestHost;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A soft radial bump over a colour ramp, as the software host's benchmark
// draws it; each frame's bump sits further right.
Image Scene(Depth depth, int frame = 0) {
  Image image({0, 0, kWidth, kHeight}, depth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double cx = (x - kWidth / 2 - 16 * frame) / (0.5 * kWidth);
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

// A loaded instance over `source`; false (and the benchmark skipped) when the
// plug-in does not load.
bool Open(benchmark::State& state, TestHost& host, Image& source, unsigned threads) {
  host.faults().threads = threads;
  if (host.Load() != kOfxStatOK || host.Describe() != kOfxStatOK ||
      host.DescribeInContext(kOfxImageEffectContextFilter) != kOfxStatOK) {
    state.SkipWithError("the plug-in did not load");
    return false;
  }
  host.SetSource(&source);
  host.SetDrop(nullptr);
  host.CreateInstance();
  host.MakeOutput(std::byte{0});
  return true;
}

// The benchmark's timing, paused and resumed together with the processor time
// of every thread of the process, which shows what the renders cost whatever
// else the machine runs at the same time.
class Timing {
 public:
  explicit Timing(benchmark::State& state) : state_(state) {}
  void Pause() {
    state_.PauseTiming();
    spent_ms_ += ProcessorMs() - since_ms_;
  }
  void Resume() {
    since_ms_ = ProcessorMs();
    state_.ResumeTiming();
  }
  // After the loop: processor milliseconds per round, and megapixels of
  // output a second.
  void Report(int frames) {
    spent_ms_ += ProcessorMs() - since_ms_;
    state_.counters["cpu_ms"] = benchmark::Counter(spent_ms_, benchmark::Counter::kAvgIterations);
    state_.counters["MP/s"] = benchmark::Counter(frames * kWidth * kHeight * 1e-6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
  }

 private:
  static double ProcessorMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
  }

  benchmark::State& state_;
  double since_ms_ = ProcessorMs();
  double spent_ms_ = 0;
};

// The next round renders frames the instance has not seen.
void Forget(Timing& timing, TestHost& host) {
  timing.Pause();
  host.Call(kOfxActionPurgeCaches);
  timing.Resume();
}

// Each render of `windows` from a thread of its own, all at once. The threads
// are a host's render threads, running before the renders are asked for: their
// start is not timed.
void RenderAtOnce(benchmark::State& state, Timing& timing, TestHost& host,
                  const std::vector<OfxRectI>& windows, const std::vector<OfxTime>& times) {
  timing.Pause();
  std::latch go(1);
  std::vector<std::thread> renders;
  std::vector<OfxStatus> statuses(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    renders.emplace_back([&, i] {
      go.wait();
      statuses[i] = host.Render(windows[i], 1.0, times[i]);
    });
  }
  timing.Resume();
  go.count_down();
  for (std::thread& render : renders) render.join();
  for (const OfxStatus status : statuses) {
    if (status != kOfxStatOK) state.SkipWithError("render failed");
  }
}

// The quickest of the repetitions: on a shared machine the least disturbed.
double Quickest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// Args: depth (0 byte, 1 short, 2 float), tiles (1 or 4).
void BM_OfxFrame(benchmark::State& state) {
  const auto depth = static_cast<Depth>(state.range(0));
  const bool tiled = state.range(1) == 4;
  Image source = Scene(depth);
  TestHost host(VOX_OFX_BINARY);
  if (!Open(state, host, source, 0)) return;  // as many threads as the machine has
  const int mx = kWidth / 2, my = kHeight / 2;
  Timing timing(state);
  for (auto _ : state) {
    Forget(timing, host);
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
  timing.Report(1);
}
BENCHMARK(BM_OfxFrame)
    ->ArgNames({"depth", "tiles"})
    ->ArgsProduct({{0, 1, 2}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Quickest)
    ->UseRealTime();

// Args: depth. 16 strips of one frame, each from a thread of its own at once;
// against a whole frame of BM_OfxFrame.
void BM_OfxStripsAtOnce(benchmark::State& state) {
  constexpr int kStrips = 16;
  const auto depth = static_cast<Depth>(state.range(0));
  Image source = Scene(depth);
  TestHost host(VOX_OFX_BINARY);
  if (!Open(state, host, source, 0)) return;
  std::vector<OfxRectI> strips;
  for (int i = 0; i < kStrips; ++i) {
    strips.push_back({0, kHeight * i / kStrips, kWidth, kHeight * (i + 1) / kStrips});
  }
  const std::vector<OfxTime> times(kStrips, 0.0);
  Timing timing(state);
  for (auto _ : state) {
    Forget(timing, host);
    RenderAtOnce(state, timing, host, strips, times);
  }
  timing.Report(1);
}
BENCHMARK(BM_OfxStripsAtOnce)
    ->ArgNames({"depth"})
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Quickest)
    ->UseRealTime();

// Args: depth, threads the host gives each render (1, or 0: as many as the
// machine has), at once (0: one frame after another, 1: four threads at once).
// Four frames, each with a source and an output of its own.
void BM_OfxFourFrames(benchmark::State& state) {
  constexpr int kFrames = 4;
  const auto depth = static_cast<Depth>(state.range(0));
  const bool at_once = state.range(2) == 1;
  std::vector<Image> sources;
  for (int f = 0; f < kFrames; ++f) sources.push_back(Scene(depth, f));
  TestHost host(VOX_OFX_BINARY);
  if (!Open(state, host, sources[0], static_cast<unsigned>(state.range(1)))) return;
  std::vector<std::unique_ptr<Image>> outputs;
  std::vector<OfxTime> times;
  for (int f = 0; f < kFrames; ++f) {
    outputs.push_back(std::make_unique<Image>(sources[f].bounds, depth));
    times.push_back(f);
    host.SetFrame("Source", f, &sources[f]);
    host.SetFrame("Output", f, outputs.back().get());
  }
  const std::vector<OfxRectI> whole(kFrames, sources[0].bounds);
  Timing timing(state);
  for (auto _ : state) {
    Forget(timing, host);
    if (at_once) {
      RenderAtOnce(state, timing, host, whole, times);
    } else {
      for (int f = 0; f < kFrames; ++f) {
        if (host.Render(whole[f], 1.0, times[f]) != kOfxStatOK)
          state.SkipWithError("render failed");
      }
    }
  }
  timing.Report(kFrames);
}
BENCHMARK(BM_OfxFourFrames)
    ->ArgNames({"depth", "threads", "at_once"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Quickest)
    ->UseRealTime();

}  // namespace
