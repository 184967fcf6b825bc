/*
 * Renders one frame through a software host that lives only for the call. SetUpHost starts the
 * effect, applies parameters and lights, then sets time, quality, scale and layers, the same way
 * for both public functions. RenderScene then renders through the host's own entry point, while
 * RenderScenePasses routes the call through RenderPassesEntry so that the pass targets travel with
 * it. In both, CheckRendered turns a failing status into a RenderError before a picture is
 * returned.
 */
#include "cli/scene_render.h"

#include <string>

#include "cli/errors.h"
#include "cli/host_time.h"
#include "cli/pass_layers.h"
#include "effect/failure.h"
#include "host/scene_composition.h"
#include "shell/main_entry.h"
#include "shell/passes_entry.h"

namespace vox::cli {

namespace {

// The host as for a real render of the frame.
void SetUpHost(host::SoftwareHost& host, const FrameScene& frame) {
  if (const PF_Err err = host.GlobalSetup(); err != PF_Err_NONE) {
    throw RenderError("the effect refused to start: " + StatusText(err));
  }
  if (const PF_Err err = host.ParamsSetup(); err != PF_Err_NONE) {
    throw RenderError("the effect could not describe its parameters: " + StatusText(err));
  }

  // The host hands the effect reduced layers and scales points with them.
  image::HostImage& input = *frame.input;
  // Reduction factors for points: a downsample of 2 gives 0.5, so an x of 960 in the full-size
  // layer belongs at 480 in the reduced one.
  const double point_x = 1.0 / frame.downsample_x;
  const double point_y = 1.0 / frame.downsample_y;

  // The default position, of the full-size layer, scaled as a set one is.
  const ParamSpec& position = ParamEntry(kLightPosition);
  ApplyValue(host, position,
             {PointDefault(position.point.x_dephault, frame.full_width),
              PointDefault(position.point.y_dephault, frame.full_height), 0},
             point_x, point_y);
  // Applied after the default position, so that a setting for the light position has the last
  // word.
  for (const ParamSetting& setting : *frame.settings) {
    ApplyValue(
        host, *setting.entry,
        ValueAt(setting, frame.seconds,
                {static_cast<double>(frame.full_width), static_cast<double>(frame.full_height)}),
        point_x, point_y);
  }

  if (frame.scene != nullptr) {
    // The cast keeps the division out of integers, where 16/15 would become 1. Only x is
    // stretched: a 720 by 576 layer at 16/15 has its centre at 384, 288.
    const double par = static_cast<double>(frame.pixel_aspect.num) / frame.pixel_aspect.den;
    host::AddToComposition(*frame.scene, host.composition(),
                           {frame.full_width * par * 0.5, frame.full_height * 0.5, 0.0});
  }

  host.SetIterationThreads(frame.threads);
  host.SetProgressListener(frame.progress);
  host.SetQuality(frame.high_quality ? PF_Quality_HI : PF_Quality_LO);
  host.SetTime(Ticks(frame.seconds), Ticks(1.0 / frame.fps), kTimeScale);
  host.SetDownsample({1, static_cast<A_u_long>(frame.downsample_x)},
                     {1, static_cast<A_u_long>(frame.downsample_y)});
  host.SetPixelAspectRatio(frame.pixel_aspect);
  host.SetInputLayer(input);
  if (frame.drop) {
    host.SetDropLayer(*frame.drop, frame.drop_checked_in);
  } else {
    host.SetDropLayerMyself();
  }
}

void CheckRendered(PF_Err err) {
  if (err != PF_Err_NONE) {
    throw RenderError("the render failed: " + StatusText(err) +
                      (err == PF_Err_OUT_OF_MEMORY ? "; try --downsample" : ""));
  }
}

}  // namespace

image::HostImage RenderScene(const FrameScene& frame) {
  host::SoftwareHost host(&MainEntry);
  SetUpHost(host, frame);
  // Sized from the input as handed over, so a downsampled frame gives a reduced picture, not one
  // of full_width by full_height.
  image::HostImage output(frame.input->width(), frame.input->height(), frame.input->depth());
  CheckRendered(host.Render(output));
  return output;
}

ScenePasses RenderScenePasses(const FrameScene& frame, const RequestedPasses& passes) {
  host::SoftwareHost host(&MainEntry);
  SetUpHost(host, frame);
  const A_long width = frame.input->width();
  const A_long height = frame.input->height();
  ScenePasses rendered{image::HostImage(width, height, frame.input->depth()),
                       PassLayers(passes, width, height)};
  FramePasses targets;
  // With only the passes wanted, the picture is still allocated and handed to the host as the
  // output; this flag alone tells the entry to leave it.
  targets.result = !passes.only;
  targets.channels = ChannelsOf(rendered.layers);
  CheckRendered(host.RenderThrough(
      [&](PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params, PF_LayerDef* output) {
        return RenderPassesEntry(in_data, out_data, params, output, targets);
      },
      rendered.picture));
  return rendered;
}

}  // namespace vox::cli
