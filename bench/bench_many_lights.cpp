// Compositions of many lights: reading the file against rendering a small
// frame with them, as the renderer does per frame. The effect keeps the first
// 19 lights but asks the host about every layer, so a render that costs much
// more than the parse means the host spends more than constant time per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "image/host_image.h"
#include "scene/composition_file.h"
#include "cli/param_values.h"
#include "cli/scene_render.h"

namespace {

using vox::image::Depth;
using vox::image::HostImage;

// Point lights spread over a 64 x 48 frame, one per line.
std::string LightsText(long count) {
  std::string text = "{\"lights\": [\n";
  for (long i = 0; i < count; ++i) {
    text += std::string(i == 0 ? "" : ",\n") + "{\"type\": \"point\", \"position\": [" +
            std::to_string(i % 64) + ", " + std::to_string(i % 48) +
            ", -100], \"intensity\": 1, \"color\": \"#ffe0c0\"}";
  }
  return text + "]}\n";
}

void BM_ParseLights(benchmark::State& state) {
  const std::string text = LightsText(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(vox::scene::ParseScene(text, "lights.json"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenderLights(benchmark::State& state) {
  const vox::scene::Scene scene = vox::scene::ParseScene(LightsText(state.range(0)), "lights.json");
  HostImage input(64, 48, Depth::k8);
  input.Fill([](A_long x, A_long y) {
    return PF_Pixel{255, static_cast<A_u_char>(x * 4), static_cast<A_u_char>(y * 5), 128};
  });
  const std::vector<vox::cli::ParamSetting> settings = {vox::cli::ParseSetting("using=comp")};
  vox::cli::FrameScene frame;
  frame.input = &input;
  frame.settings = &settings;
  frame.scene = &scene;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vox::cli::RenderScene(frame));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ParseLights)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLights)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
