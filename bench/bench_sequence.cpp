// The renderer over a sequence, from PNG files to PNG files, in frames per
// second: the whole job as `voxamere render --frames` runs it (frames decoded,
// rendered and encoded side by side), against the same frames rendered one
// at a time, each a job of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/detail_card.h"
#include "image/host_image.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "cli/render_job.h"
#include "cli/sequence.h"

namespace {

namespace fs = std::filesystem;

// The card, one file per size, every frame a copy.
std::string WriteFrames(long width, long height, long frames) {
  const fs::path directory =
      fs::temp_directory_path() /
      ("vox-bench-sequence-" + std::to_string(width) + "x" + std::to_string(height));
  fs::create_directories(directory);
  const std::string pattern = (directory / "in.####.png").string();
  const std::string first = vox::cli::ExpandFrame(pattern, 1);
  if (!fs::exists(first)) {
    const vox::image::HostImage card =
        vox::bench::DetailCard(static_cast<A_long>(width), static_cast<A_long>(height));
    vox::io::WriteImage(card, first);
  }
  for (long f = 2; f <= frames; ++f) {
    const std::string path = vox::cli::ExpandFrame(pattern, f);
    if (!fs::exists(path)) fs::copy_file(first, path);
  }
  return pattern;
}

vox::cli::RenderRequest Request(const std::string& input, const std::string& output) {
  vox::cli::RenderRequest request;
  request.input = input;
  request.output = output;
  request.quiet = true;
  // The light moves and the surface softens over the sequence.
  request.settings.push_back(vox::cli::ParseSetting("softness=0@1f,20@24f", 24));
  request.settings.push_back(vox::cli::ParseSetting("light_direction=0@1f,180@24f", 24));
  return request;
}

// Arguments: w, h, frames, pipelined (0: one job per frame).
void BM_Sequence(benchmark::State& state) {
  const long width = state.range(0);
  const long height = state.range(1);
  const long frames = state.range(2);
  const bool pipelined = state.range(3) != 0;
  const std::string input = WriteFrames(width, height, frames);
  const std::string output = (fs::path(input).parent_path() / "out.####.png").string();
  for (auto _ : state) {
    if (pipelined) {
      vox::cli::RenderRequest request = Request(input, output);
      request.frames = vox::cli::ParseFrameSpec("1-" + std::to_string(frames));
      vox::cli::RunRender(request);
    } else {
      for (long f = 1; f <= frames; ++f) {
        vox::cli::RenderRequest request = Request(input, output);
        request.frames = std::vector<long>{f};
        vox::cli::RunRender(request);
      }
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sequence)
    ->ArgNames({"w", "h", "frames", "pipelined"})
    ->Args({1920, 1080, 24, 1})
    ->Args({1920, 1080, 24, 0})
    ->Args({3840, 2160, 8, 1})
    ->Args({3840, 2160, 8, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
