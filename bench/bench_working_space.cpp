// One 8K 8-bit frame rendered by `voxamere render` as a user runs it, from its
// PNG file to a PNG file, as stored and converted into a linear working
// space: the run's time and its peak memory (peak_MB, the renderer's own
// resident high-water mark), to show what the conversion adds to the plain
// render. The input shapes its own surface, so its copy as read is held
// until the effect has taken its heights.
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

// The card's file, written once.
std::string Card() {
  const std::string path = (fs::temp_directory_path() / "vox-bench-working-space-8k.png").string();
  if (!fs::exists(path)) vox::io::WriteImage(vox::bench::DetailCard(kWidth, kHeight), path);
  return path;
}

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

// Argument: working_space (0: none, 1: linear).
void BM_FrameInWorkingSpace(benchmark::State& state) {
  std::vector<std::string> arguments = {
      "render", Card(), "-o",
      (fs::temp_directory_path() / "vox-bench-working-space-out.png").string(), "--quiet"};
  if (state.range(0) != 0) {
    arguments.emplace_back("--working-space");
    arguments.emplace_back("linear");
  }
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
BENCHMARK(BM_FrameInWorkingSpace)
    ->ArgName("working_space")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
