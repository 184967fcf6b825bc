// The command line: sub-commands and options through CLI11, and their
// translation into a render request.
#pragma once

#include <string>
#include <vector>

#include "cli/render_request.h"

namespace CLI {
class App;
}

namespace vox::cli {

// The option values as typed; checked and converted by ToRequest.
struct CliOptions {
  std::string input;
  std::string output;
  std::string drop;
  std::vector<std::string> sets;
  std::string depth;  // 8, 16, float or half; empty: the input's
  std::string quality = "normal";
  std::string downsample;
  std::string pixel_aspect;
  std::string layer;
  std::string drop_layer;
  std::string part;
  std::string comp;
  double seconds = 0;
  std::string frames;
  std::string fps = "24";
  int threads = 0;           // 0: every core
  int frames_in_flight = 0;  // 0: as memory allows
  int png_level = io::kDefaultPngLevel;
  bool skip_existing = false;
  bool keep_going = false;
  bool quiet = false;
  bool verbose = false;
  bool no_overwrite = false;
  bool exact = false;        // params: every decimal
  std::string chunk_frames;  // the frames sub-command's list
  int chunk_size = 1;
  std::string input_space;
  std::string working_space;
  std::string output_space;
  std::string drop_space;
  std::string ocio;
  int port = 0;        // preview: 0 for a free one
  std::string passes;  // normals,st,height in any order
  bool pass_only = false;
};

struct Commands {
  CLI::App* render = nullptr;
  CLI::App* params = nullptr;
  CLI::App* about = nullptr;
  CLI::App* frames = nullptr;
  CLI::App* preview = nullptr;
};

// Registers --version and the sub-commands; values land in options.
Commands AddCommands(CLI::App& app, CliOptions& options);

// Throws UsageError for values CLI11 cannot check by itself.
RenderRequest ToRequest(const CliOptions& options);

// "N" or "N,M", each 1 or more.
void ParseDownsample(const std::string& text, int* x, int* y);
// "NUM/DEN" or a plain number, from 0.01 to 100.
PF_RationalScale ParsePixelAspect(const std::string& text);
// "normals,st,height", any of them; `only` is --pass-only, which needs a list.
RequestedPasses ParsePasses(const std::string& text, bool only);
// A number (25, 29.97) or a ratio (24000/1001), above 0 and at most 1000.
double ParseFps(const std::string& text);

// The one-line message for a command line CLI11 refused: a misspelt command
// or option gets the nearest known name, and `--set key value` is explained.
std::string ExplainParseError(const CLI::App& app, const CliOptions& options,
                              const std::string& what);

// The words after the program's name with `--set softness=8 px`, whose unit
// the shell split off, read as `--set softness=8px`: a unit word (px, %, deg)
// after a single value joins it, and the value's check then judges the unit.
std::vector<std::string> WithSplitUnitsJoined(std::vector<std::string> args);

}  // namespace vox::cli
