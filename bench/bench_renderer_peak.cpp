// `voxamere render` as a user runs it, on 8K 8-bit PNG files: the run's time
// and its peak memory (peak_MB, the renderer's own resident high-water mark).
// One frame as stored and converted into a linear working space shows what
// the conversion adds to the plain render (the input shapes its own surface,
// so its copy as read is held until the effect has taken its heights); six
// frames under --frames-in-flight N show what each frame in flight adds.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/detail_card.h"
#include "io/image_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr A_long kWidth = 7680;
constexpr A_long kHeight = 4320;

// The renderer's peak resident bytes, or 0 when it could not run or failed.
long RenderPeakKb(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(VOXAMERE_BIN)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, VOXAMERE_BIN, nullptr, nullptr, argv.data(), environ) != 0) return 0;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return 0;
  }
  return usage.ru_maxrss;
}

// The card's file, written once, and `frames` copies of it as in.1.png ...
// beside it.
std::string Card(int frames = 0) {
  const fs::path path = fs::temp_directory_path() / "vox-bench-peak" / "in.png";
  fs::create_directories(path.parent_path());
  if (!fs::exists(path)) vox::io::WriteImage(vox::bench::DetailCard(kWidth, kHeight), path);
  for (int f = 1; f <= frames; ++f) {
    const fs::path copy = path.parent_path() / ("in." + std::to_string(f) + ".png");
    if (!fs::exists(copy)) fs::copy_file(path, copy);
  }
  return path.string();
}

std::string BenchFile(const std::string& name) {
  return (fs::temp_directory_path() / "vox-bench-peak" / name).string();
}

// Runs the renderer once per iteration; the peak over them.
void MeasurePeak(benchmark::State& state, const std::vector<std::string>& arguments) {
  long peak_kb = 0;
  for (auto _ : state) {
    const long run_kb = RenderPeakKb(arguments);
    if (run_kb == 0) {
      state.SkipWithError("the render failed");
      break;
    }
    peak_kb = std::max(peak_kb, run_kb);
  }
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
}

// Argument: working_space (0: none, 1: linear).
void BM_FrameInWorkingSpace(benchmark::State& state) {
  std::vector<std::string> arguments = {"render", Card(), "-o", BenchFile("out.png"), "--quiet"};
  if (state.range(0) != 0) {
    arguments.emplace_back("--working-space");
    arguments.emplace_back("linear");
  }
  MeasurePeak(state, arguments);
}
BENCHMARK(BM_FrameInWorkingSpace)
    ->ArgName("working_space")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Argument: frames_in_flight (0: the default, as many as memory allows).
void BM_SixFramesInFlight(benchmark::State& state) {
  Card(6);
  std::vector<std::string> arguments = {"render", BenchFile("in.#.png"),  "--frames", "1-6",
                                        "-o",     BenchFile("out.#.png"), "--quiet"};
  if (state.range(0) != 0) {
    arguments.emplace_back("--frames-in-flight");
    arguments.emplace_back(std::to_string(state.range(0)));
  }
  MeasurePeak(state, arguments);
}
BENCHMARK(BM_SixFramesInFlight)
    ->ArgName("frames_in_flight")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
