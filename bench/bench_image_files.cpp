// Image files read into host images and encoded back, and a frame's colour
// converted into a working space, in megapixels per second of the file, with
// the peak memory each takes beyond what the process held before (peak_MB),
// to show that a frame costs about its own host image and a conversion
// little beside it.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "image/host_image.h"
#include "image/parallel_rows.h"
#include "io/color_spaces.h"
#include "io/image_reader.h"
#include "io/image_writer.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

// Gives freed memory back and resets the resident high-water mark to what is
// left in use.
void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::uint64_t PeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    std::uint64_t kib = 0;
    if (key == "VmHWM:" && status >> kib) return kib * 1024;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

std::uint64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    std::uint64_t kib = 0;
    if (key == "VmRSS:" && status >> kib) return kib * 1024;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// A 4K gradient card written once per type and format.
std::string Card(TypeDesc type, const char* extension) {
  const std::string path =
      (fs::temp_directory_path() / ("vox-bench-card-" + std::string(type.c_str()) + extension))
          .string();
  if (fs::exists(path)) return path;
  constexpr int kWidth = 3840;
  constexpr int kHeight = 2160;
  OIIO::ImageSpec image_spec(kWidth, kHeight, 3, type);
  std::vector<float> row(kWidth * 3);
  auto out = OIIO::ImageOutput::create(path);
  out->open(path, image_spec);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = static_cast<float>(x) / kWidth;
      row[x * 3 + 1] = static_cast<float>(y) / kHeight;
      row[x * 3 + 2] = static_cast<float>((x ^ y) & 255) / 255.f;
    }
    out->write_scanline(y, 0, TypeDesc::FLOAT, row.data());
  }
  out->close();
  return path;
}

void Report(benchmark::State& state, std::uint64_t before, std::uint64_t pixels) {
  state.counters["peak_MB"] = static_cast<double>(PeakBytes() - before) / (1024.0 * 1024.0);
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Read(benchmark::State& state, TypeDesc type, const char* extension, int downsample) {
  const std::string path = Card(type, extension);
  vox::io::ReadOptions options;
  options.downsample_x = options.downsample_y = downsample;
  ResetPeak();
  const std::uint64_t before = ResidentBytes();
  for (auto _ : state) {
    const vox::io::ImageFile file = vox::io::ReadImage(path, options);
    benchmark::DoNotOptimize(file.pixels.world().data);
  }
  Report(state, before, 3840ull * 2160);
}

void BM_Encode(benchmark::State& state, TypeDesc type, const char* extension) {
  const std::string path = Card(type, extension);
  const vox::io::ImageFile file = vox::io::ReadImage(path);
  ResetPeak();
  const std::uint64_t before = ResidentBytes();
  for (auto _ : state) {
    const std::vector<unsigned char> bytes =
        vox::io::EncodeImage(file.pixels, path, &file, UINT64_MAX);
    benchmark::DoNotOptimize(bytes.data());
  }
  Report(state, before, 3840ull * 2160);
}

// An 8K 8-bit frame from sRGB to linear on `threads` threads, in strips of
// `strip_rows` (0: the conversion's own; the frame's height: one strip of
// the whole frame).
void BM_ToLinear(benchmark::State& state) {
  constexpr A_long kWidth = 7680;
  constexpr A_long kHeight = 4320;
  const A_long strip_rows = static_cast<A_long>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  vox::image::HostImage frame(kWidth, kHeight);
  const vox::io::ColorSpaces spaces("");
  const auto card = [](A_long x, A_long y) {
    // Partly covered on the right, where colour is converted unpremultiplied.
    const auto alpha = static_cast<A_u_char>(x < kWidth / 2 ? 255 : 128 + (y & 127));
    return PF_Pixel{alpha, static_cast<A_u_char>(std::min<A_long>(x & 255, alpha)),
                    static_cast<A_u_char>(std::min<A_long>(y & 255, alpha)),
                    static_cast<A_u_char>((x ^ y) & 127)};
  };
  ResetPeak();
  const std::uint64_t before = ResidentBytes();
  for (auto _ : state) {
    state.PauseTiming();
    frame.Fill(card);
    state.ResumeTiming();
    vox::image::WithinThreads(threads, [&] {
      spaces.Convert(frame, vox::io::kSrgbSpace, vox::io::kLinearSpace, strip_rows);
    });
    benchmark::DoNotOptimize(frame.world().data);
  }
  Report(state, before, static_cast<std::uint64_t>(kWidth) * kHeight);
}

BENCHMARK(BM_ToLinear)
    ->ArgNames({"strip_rows", "threads"})
    ->Args({0, 1})
    ->Args({0, 10})
    ->Args({4320, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(BM_Read, png8, TypeDesc::UINT8, ".png", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, png16, TypeDesc::UINT16, ".png", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, exr_half, TypeDesc::HALF, ".exr", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, png8_quarter, TypeDesc::UINT8, ".png", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, png8, TypeDesc::UINT8, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, tif16, TypeDesc::UINT16, ".tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, exr_half, TypeDesc::HALF, ".exr")->Unit(benchmark::kMillisecond);

}  // namespace
