// What the render sub-command is asked to do, as the command line reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/param_values.h"
#include "cli/sequence.h"
#include "host_api/effect_api.h"
#include "image/host_image.h"
#include "io/png_level.h"

namespace vox::cli {

// Pictures of the surface beside the result, as float layers of an OpenEXR
// output (see PassLayers).
struct RequestedPasses {
  bool normals = false;
  bool st_map = false;
  bool height = false;
  bool only = false;  // the passes without the result
  bool any() const { return normals || st_map || height; }
};

struct RenderRequest {
  std::string input;
  std::string output;
  std::string drop;  // empty: the drop layer is the input (the parameter's default)
  std::vector<ParamSetting> settings;
  std::optional<image::Depth> depth;  // default: the input's
  bool half = false;                  // floating-point output files in half floats
  bool high_quality = false;
  int downsample_x = 1;
  int downsample_y = 1;
  std::optional<PF_RationalScale> pixel_aspect;  // default: the input's
  std::string layer;                             // "" for the plain R, G, B channels
  std::string drop_layer;                        // of the drop file (or the input's, without one)
  std::string part;                              // of a multi-part input; "" for the first
  std::string comp;                              // composition file; empty for none
  double seconds = 0;                            // the time of a single render
  std::optional<std::vector<long>> frames;       // in render order, each once
  double fps = kDefaultFps;
  int png_level = io::kDefaultPngLevel;  // zlib's, 0-9: size against time, same pixels
  bool skip_existing = false;            // frames whose output is a whole image of the right size
  bool keep_going = false;               // past failed frames, which are listed at the end
  int threads = 0;           // every thread of the job; 0: the processors this process may use
  int frames_in_flight = 0;  // rendered frames held at once; 0: as memory allows
  bool quiet = false;
  // Colour spaces; empty: as each file says, the values as stored, the render's.
  std::string input_space;
  std::string working_space;
  std::string output_space;
  std::string drop_space;     // empty: the drop layer's values as stored, whatever the others say
  std::string ocio;           // empty: $OCIO or the built-in spaces
  bool verbose = false;       // stage timings of every frame
  bool no_overwrite = false;  // refuse existing outputs
  RequestedPasses passes;
};

// Frame f's drop file; empty: the input's own layer shapes the surface.
inline std::string DropPath(const RenderRequest& request, long frame) {
  if (!request.drop.empty()) return FramePath(request.drop, frame);
  return request.drop_layer.empty() ? std::string() : FramePath(request.input, frame);
}

// Frame f's output: the pattern expanded in a sequence.
inline std::string OutputPath(const RenderRequest& request, long frame) {
  return FramePath(request.output, frame);
}

}  // namespace vox::cli
