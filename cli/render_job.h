// The render sub-command: one frame or a sequence, from files to files through
// the software host and the effect's entry point.
#pragma once

#include <optional>
#include <vector>

#include "cli/frame_layers.h"
#include "cli/render_request.h"
#include "cli/scene_render.h"
#include "io/color_plan.h"
#include "io/image_writer.h"

namespace vox::cli {

// What every frame of the request shares, as `render` sets it up: the
// settings (using=comp added for a composition file given without `using`),
// how layers are read, the colour asked for, and the floats of the output
// files (an asked-for float depth says which; unset: the input's).
std::vector<ParamSetting> SettingsOf(const RenderRequest& request);
// The settings' notices on standard error, one line each, before a job starts.
void PrintNotices(const std::vector<ParamSetting>& settings);
io::ReadOptions ReadOptionsOf(const RenderRequest& request);
io::ColourRequest ColourOf(const RenderRequest& request);
std::optional<bool> FloatsOf(const RenderRequest& request);

// The rendered image of `input` converted into the colour space of its output
// file; the colour that file is written in.
io::OutputColour ToOutputColour(const io::ColorPlan& plan, const RenderRequest& request,
                                const std::string& output, const io::ImageFile& input,
                                image::HostImage& rendered);

// Frame f of the request from its layers; the progress listener is the caller's.
FrameScene SceneOf(const RenderRequest& request, const FrameLayers& layers,
                   const std::vector<ParamSetting>& settings, const scene::Scene* scene, long f);

// Checks the request (UsageError), then renders every frame (RenderError,
// naming the frame; with keep_going, naming every failed frame at the end).
void RunRender(const RenderRequest& request);

}  // namespace vox::cli
