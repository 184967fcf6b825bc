// Whole frames through the entry point and the software host, and each stage of
// a frame alone, in megapixels per second (buffer pixels of the output).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/scene_image.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "render/height_field.h"
#include "effect/scale_factors.h"
#include "render/smoothing.h"
#include "render/surface_pixel.h"
#include "shading/light_setup.h"
#include "effect/effect_context.h"
#include "shell/main_entry.h"
#include "shell/passes_entry.h"
#include "effect/param_index.h"
#include "effect/param_table.h"

namespace {

using vox::host::SoftwareHost;
using vox::image::Depth;
using vox::image::HostImage;

using vox::bench::SceneImage;

// Set up once before a benchmark's loop, so building the images and the host's parameters is never
// timed. Members initialise in declaration order, host first, and the constructor body hands over
// the input only once it is filled.
struct Frame {
  Frame(A_long w, A_long h, Depth depth, PF_Quality quality, int threads)
      : host(MainEntry), input(SceneImage(w, h, depth)), output(w, h, depth, 64) {
    host.ParamsSetup();
    host.SetQuality(quality);
    // Set here rather than per render, so it also governs BM_Iterate, which skips Render and calls
    // the iterate functions through this host's in_data.
    host.faults().iterate_threads = threads;
    host.faults().world_row_padding = 0;
    host.SetInputLayer(input);
  }
  SoftwareHost host;
  HostImage input;
  HostImage output;
};

// Takes the size of one frame: the counter flag multiplies it by the iteration count and divides
// by the elapsed time. A 1920 x 1080 frame is 2.0736 megapixels, so 10 ms per frame reports about
// 207 MP/s. The cast comes first so that the product is formed in double, not in A_long.
void SetRate(benchmark::State& state, A_long w, A_long h) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(w) * h * 1e-6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// Args: width, height, depth (0 = 8 bits, 1 = 16 bits, 2 = float), high
// quality, iteration threads (0 = all).
void BM_Frame(benchmark::State& state) {
  const auto w = static_cast<A_long>(state.range(0));
  const auto h = static_cast<A_long>(state.range(1));
  // The depth argument indexes this table unchecked, so a registered value must be 0, 1 or 2.
  constexpr Depth kDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};
  Frame frame(w, h, kDepths[state.range(2)], state.range(3) != 0 ? PF_Quality_HI : PF_Quality_LO,
              static_cast<int>(state.range(4)));
  for (auto _ : state) {
    if (frame.host.Render(frame.output) != PF_Err_NONE) state.SkipWithError("render failed");
    // Runs inside the timed region, so its cost is part of the reported frame time.
    frame.host.ClearRecords();
  }
  SetRate(state, w, h);
}
// Wall time is what counts here, because processor time would cover the calling thread alone and
// miss the iteration's other threads. The two single-thread rows at the end repeat the 8-bit
// normal and 16-bit high quality rows of the same size, which gives the gain from threading.
BENCHMARK(BM_Frame)
    ->ArgNames({"w", "h", "depth", "hq", "threads"})
    ->Args({1920, 1080, 0, 0, 0})
    ->Args({1920, 1080, 1, 0, 0})
    ->Args({1920, 1080, 2, 0, 0})
    ->Args({1920, 1080, 0, 1, 0})
    ->Args({1920, 1080, 1, 1, 0})
    ->Args({1920, 1080, 2, 1, 0})
    ->Args({3840, 2160, 0, 0, 0})
    ->Args({3840, 2160, 1, 0, 0})
    ->Args({3840, 2160, 2, 0, 0})
    ->Args({3840, 2160, 0, 1, 0})
    ->Args({3840, 2160, 1, 1, 0})
    ->Args({3840, 2160, 2, 1, 0})
    ->Args({1920, 1080, 0, 0, 1})
    ->Args({1920, 1080, 1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The frame with all three passes beside the result (float images), through the
// hosts' passes entry; against BM_Frame at the same arguments. Args: width,
// height, depth, high quality, with the result (1) or the passes alone (0).
void BM_FrameWithPasses(benchmark::State& state) {
  const auto w = static_cast<A_long>(state.range(0));
  const auto h = static_cast<A_long>(state.range(1));
  constexpr Depth kDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};
  Frame frame(w, h, kDepths[state.range(2)], state.range(3) != 0 ? PF_Quality_HI : PF_Quality_LO,
              0);
  // The passes are float whatever the depth of the result, and are allocated once, so the loop
  // measures rendering into existing buffers.
  HostImage normals(w, h, Depth::kFloat);
  HostImage st_map(w, h, Depth::kFloat);
  HostImage height(w, h, Depth::kFloat);
  // Holds plain pointers to the three worlds above, so those images have to outlive every render
  // that uses it.
  vox::FramePasses passes;
  passes.result = state.range(4) != 0;
  passes.normals = &normals.world();
  passes.st_map = &st_map.world();
  passes.height = &height.world();
  // Adapts the passes entry, which needs a fifth argument, to the four that RenderThrough
  // supplies. The passes are captured by reference and stay unchanged during the loop.
  const auto entry = [&](PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* world) {
    return vox::RenderPassesEntry(in, out, params, world, passes);
  };
  for (auto _ : state) {
    if (frame.host.RenderThrough(entry, frame.output) != PF_Err_NONE) {
      state.SkipWithError("render failed");
    }
    frame.host.ClearRecords();
  }
  SetRate(state, w, h);
}
// The last row is the first with the result switched off; the difference between them is what the
// result costs once the passes are made. The other rows each have a BM_Frame row with all threads
// to compare with.
BENCHMARK(BM_FrameWithPasses)
    ->ArgNames({"w", "h", "depth", "hq", "result"})
    ->Args({1920, 1080, 0, 0, 1})
    ->Args({1920, 1080, 1, 1, 1})
    ->Args({1920, 1080, 2, 0, 1})
    ->Args({3840, 2160, 0, 0, 1})
    ->Args({1920, 1080, 0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- stages of a 1920 x 1080 frame with the default parameters ------------------------

constexpr A_long kW = 1920;
constexpr A_long kH = 1080;

// Extraction of the default Property (brightness) at the default Cut Away.
void BM_Extract(benchmark::State& state) {
  const bool deep = state.range(0) != 0;
  HostImage source = SceneImage(kW, kH, deep ? Depth::k16 : Depth::k8);
  // The height field has 8 bits for both source depths; only the reading side differs between the
  // two cases.
  HostImage field(kW, kH, Depth::k8);
  const float bias = vox::CutBias(vox::Fix(25));
  for (auto _ : state) {
    if (deep) {
      vox::FillHeightField16(source.world(), field.world(), vox::kPropertyBrightness, bias);
    } else {
      vox::FillHeightField8(source.world(), field.world(), vox::kPropertyBrightness, bias);
    }
    // Makes the compiler assume the field's memory is read here, so the writes of each round
    // cannot be dropped as unused.
    benchmark::ClobberMemory();
  }
  SetRate(state, kW, kH);
}
BENCHMARK(BM_Extract)
    ->ArgName("deep")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Smoothing at the default Softness, 20 buffer pixels each way.
void BM_Smooth(benchmark::State& state) {
  HostImage source = SceneImage(kW, kH, Depth::k8);
  HostImage field(kW, kH, Depth::k8);
  for (auto _ : state) {
    // Smoothing works in place, so the field is extracted afresh, off the clock; otherwise each
    // round would smooth the output of the one before.
    state.PauseTiming();
    vox::FillHeightField8(source.world(), field.world(), vox::kPropertyBrightness,
                          vox::CutBias(vox::Fix(25)));
    state.ResumeTiming();
    vox::SmoothHeightField(20.0, 20.0, &field.world());
  }
  SetRate(state, kW, kH);
}
BENCHMARK(BM_Smooth)->Unit(benchmark::kMillisecond)->UseRealTime();

// Light setup with the effect light (Using 1) or a composition of 19 lights.
void BM_LightSetup(benchmark::State& state) {
  Frame frame(kW, kH, Depth::k16, PF_Quality_LO, 0);
  if (state.range(0) != 0) {
    frame.host.SetPopup(vox::kUsing, vox::kUsingCompLights);
    // The lights stand in a row 100 apart, from x = 0 to x = 1800, which keeps them within the
    // frame's width of 1920.
    for (int i = 0; i < 19; ++i) {
      frame.host.composition().Add(vox::host::Layer::Light(
          AEGP_LightType_POINT, vox::scene::TranslationMatrix({100.0 * i, 50.0, -300.0})));
    }
  }
  SoftwareHost& host = frame.host;
  for (auto _ : state) {
    // Built anew in every round, so the time covers the context, the scale factors and the model,
    // and also their release at the end of the loop body.
    vox::EffectContext context(&host.in_data(), &host.out_data(), host.params(),
                               &frame.output.world());
    auto model = vox::BuildShadingModel(context, vox::ComputeScaleFactors(host.in_data()),
                                        vox::ColorDepth::k16);
    benchmark::DoNotOptimize(model.get());
  }
}
BENCHMARK(BM_LightSetup)->ArgName("comp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The pixel iteration alone over a smoothed field, as the driver starts it.
// Args: 16-bit, high quality, iteration threads (0 = all).
void BM_Iterate(benchmark::State& state) {
  const bool deep = state.range(0) != 0;
  Frame frame(kW, kH, deep ? Depth::k16 : Depth::k8,
              state.range(1) != 0 ? PF_Quality_HI : PF_Quality_LO,
              static_cast<int>(state.range(2)));
  SoftwareHost& host = frame.host;
  HostImage field(kW, kH, Depth::k8);
  // The same extraction and smoothing that BM_Extract and BM_Smooth time, done once here so that
  // the loop holds the iteration alone.
  if (deep) {
    vox::FillHeightField16(frame.input.world(), field.world(), vox::kPropertyBrightness,
                           vox::CutBias(vox::Fix(25)));
  } else {
    vox::FillHeightField8(frame.input.world(), field.world(), vox::kPropertyBrightness,
                          vox::CutBias(vox::Fix(25)));
  }
  vox::SmoothHeightField(20.0, 20.0, &field.world());

  vox::EffectContext context(&host.in_data(), &host.out_data(), host.params(),
                             &frame.output.world());
  const vox::ScaleFactors scale = vox::ComputeScaleFactors(host.in_data());
  auto model =
      vox::BuildShadingModel(context, scale, deep ? vox::ColorDepth::k16 : vox::ColorDepth::k8);
  // Receives raw addresses of the input, the field and the model. All three are locals declared
  // earlier and last until the function returns, so they must not be moved into a narrower scope.
  vox::SurfaceRenderState pixel_state =
      vox::MakeSurfaceRenderState(&host.in_data(), scale, &frame.input.world(), &field.world(),
                                  model.get(), context.high_quality);

  PF_InData* in_data = &host.in_data();
  for (auto _ : state) {
    // No source layer is passed: the pixel function gets its input through pixel_state. The null
    // area means the whole output, and 0 to kH is the progress range. The depth of the output
    // world must match the function chosen, which holds because Frame was built from the same
    // flag.
    const PF_Err err =
        deep ? in_data->utils->iterate16(in_data, 0, kH, nullptr, nullptr, &pixel_state,
                                         vox::SurfacePixel16, &frame.output.world())
             : in_data->utils->iterate(in_data, 0, kH, nullptr, nullptr, &pixel_state,
                                       vox::SurfacePixel8, &frame.output.world());
    if (err != PF_Err_NONE) state.SkipWithError("iteration failed");
    host.ClearRecords();
  }
  SetRate(state, kW, kH);
}
// Each pair of rows differs only in threads, one against all, so their ratio shows how the
// iteration scales for that depth and quality.
BENCHMARK(BM_Iterate)
    ->ArgNames({"deep", "hq", "threads"})
    ->Args({0, 0, 1})
    ->Args({0, 0, 0})
    ->Args({1, 0, 1})
    ->Args({1, 0, 0})
    ->Args({0, 1, 1})
    ->Args({0, 1, 0})
    ->Args({1, 1, 1})
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
