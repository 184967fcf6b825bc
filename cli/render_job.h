// The render sub-command: one frame or a sequence, from files to files through
// the software host and the effect's entry point.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "image/host_image.h"
#include "host/software_host.h"
#include "scene/composition_file.h"
#include "cli/param_values.h"
#include "io/png_level.h"
#include "cli/sequence.h"

namespace vox::cli {

// Ticks per second of the host's time: 6000 divides evenly by the usual frame
// rates (24, 25, 30, 50, 60).
inline constexpr A_u_long kTimeScale = 6000;
// The host's times are signed 32-bit tick counts: at most this many seconds,
// a little over 99 hours.
inline constexpr long kLatestSeconds = std::numeric_limits<A_long>::max() / kTimeScale;

struct RenderRequest {
  std::string input;
  std::string output;
  std::string drop;  // empty: the drop layer is the input (the parameter's default)
  std::vector<ParamSetting> settings;
  std::optional<image::Depth> depth;  // default: the input's
  bool half = false;                 // floating-point output files in half floats
  bool high_quality = false;
  int downsample_x = 1;
  int downsample_y = 1;
  std::optional<PF_RationalScale> pixel_aspect;  // default: the input's
  std::string layer;                             // "" for the plain R, G, B channels
  std::string comp;                              // composition file; empty for none
  double seconds = 0;                            // the time of a single render
  std::optional<std::vector<long>> frames;       // in render order, each once
  double fps = kDefaultFps;
  int png_level = io::kDefaultPngLevel;  // zlib's, 0-9: size against time, same pixels
  bool skip_existing = false;  // frames whose output is a whole image of the right size
  bool keep_going = false;     // past failed frames, which are listed at the end
  int threads = 0;             // the host's loop and the effect's pool; 0: every core
  bool quiet = false;
  // Colour spaces; empty: as each file says, the values as stored, the render's.
  std::string input_space;
  std::string working_space;
  std::string output_space;
  std::string ocio;  // empty: $OCIO or the built-in spaces
  bool verbose = false;       // stage timings of every frame
  bool no_overwrite = false;  // refuse existing outputs
};

// What one frame needs, already in the host's form.
struct FrameScene {
  image::HostImage* input = nullptr;  // as the host hands it: reduced when downsampled
  image::HostImage* drop = nullptr;   // null: the input
  A_long full_width = 0;             // the input layer's size before any reduction
  A_long full_height = 0;
  const std::vector<ParamSetting>* settings = nullptr;
  const scene::Scene* scene = nullptr;  // null: no composition lights
  double seconds = 0;
  double fps = 24.0;
  bool high_quality = false;
  int downsample_x = 1;
  int downsample_y = 1;
  PF_RationalScale pixel_aspect{1, 1};
  int threads = 0;  // of the host's loop; 0: every core
  // Sees the effect's progress reports; a non-zero answer interrupts it.
  host::SoftwareHost::ProgressListener progress;
};

// Renders one frame with a fresh host, so each frame of a sequence is exactly
// a single render at its time. Throws RenderError with the effect's status.
image::HostImage RenderScene(const FrameScene& frame);

// Checks the request (UsageError), then renders every frame (RenderError,
// naming the frame; with keep_going, naming every failed frame at the end).
void RunRender(const RenderRequest& request);

}  // namespace vox::cli
