// One frame through the software host and the effect's entry point, the
// host set up as for a real render: parameters at the frame's time, the
// composition's lights, time, quality, downsampling and layers.
#pragma once

#include <functional>
#include <vector>

#include "cli/param_values.h"
#include "cli/render_request.h"
#include "host/software_host.h"
#include "image/host_image.h"
#include "io/image_writer.h"
#include "scene/composition_file.h"

namespace vox::cli {

// What one frame needs, already in the host's form.
struct FrameScene {
  image::HostImage* input = nullptr;  // as the host hands it: reduced when downsampled
  image::HostImage* drop = nullptr;   // null: the input
  // Called once the effect has checked `drop` in, which then serves no other
  // checkout; unset: `drop` is kept for the whole render.
  std::function<void()> drop_checked_in;
  A_long full_width = 0;  // the input layer's size before any reduction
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

// The frame with the passes asked for, as the layers of its OpenEXR file (see
// pass_layers.h); the picture is left unrendered when only the passes are
// asked for.
struct ScenePasses {
  image::HostImage picture;
  io::FloatLayers layers;
};
ScenePasses RenderScenePasses(const FrameScene& frame, const RequestedPasses& passes);

}  // namespace vox::cli
