// Reading and rendering a preview frame, and its pixels as its file holds them.
#include "cli/preview_renderer.h"

#include <chrono>

#include "cli/errors.h"
#include "cli/render_job.h"
#include "io/color_plan.h"

namespace vox::cli {
namespace {

// Moves `start` on to now, so calls in a row measure laps that neither overlap nor leave gaps.
double MsSince(std::chrono::steady_clock::time_point& start) {
  const auto now = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - start).count();
  start = now;
  return ms;
}

long FrameOf(const RenderRequest& request) {
  return request.frames ? request.frames->front() : 0;
}

}  // namespace

PreviewRenderer::PreviewRenderer(const RenderRequest& started_with) {
  if (!started_with.comp.empty()) scene_ = scene::LoadScene(started_with.comp);
  RenderRequest full = started_with;
  // Both factors are forced to 1 so that the header gives the full size, whatever downsample the
  // preview was started with.
  full.downsample_x = full.downsample_y = 1;
  const FrameLayers layers = Read(full, io::ColorPlan(ColourOf(full)));
  full_width_ = layers.input->header.width;
  full_height_ = layers.input->header.height;
}

// The lock covers only the caches and the reading. The effect runs after it is released, so
// another request can read layers during a render.
FrameLayers PreviewRenderer::Read(const RenderRequest& request, const io::ColorPlan& plan) {
  const long frame = FrameOf(request);
  const std::lock_guard<std::mutex> lock(mutex_);
  // The caches know files by name only.
  const std::pair<int, int> downsample{request.downsample_x, request.downsample_y};
  // Asked for size C with A and B held, the swap gives B, A; B is not C either, so it is replaced
  // and C, A remain. Asked for B, the swap alone brings it to the front.
  if (sizes_[0].downsample != downsample) {
    std::swap(sizes_[0], sizes_[1]);
    if (sizes_[0].downsample != downsample) sizes_[0] = SizedCaches{downsample};
  }
  return ReadLayers(FramePath(request.input, frame), DropPath(request, frame), request.drop_layer,
                    ReadOptionsOf(request), plan, *sizes_[0].inputs, *sizes_[0].drops);
}

PreviewPixels PreviewRenderer::Render(const RenderRequest& request,
                                      const std::function<bool()>& cancelled,
                                      PreviewTimings& timings) {
  auto start = std::chrono::steady_clock::now();
  const io::ColorPlan plan(ColourOf(request));
  const FrameLayers layers = Read(request, plan);
  // This lap also holds the building of the colour plan and any wait for the cache lock.
  timings.read = MsSince(start);
  const std::vector<ParamSetting> settings = SettingsOf(request);
  const long frame = FrameOf(request);
  FrameScene scene_frame = SceneOf(request, layers, settings, scene_ ? &*scene_ : nullptr, frame);
  scene_frame.progress = [&cancelled](A_long, A_long) {
    return cancelled() ? PF_Interrupt_CANCEL : PF_Err_NONE;
  };
  image::HostImage rendered = RenderScene(scene_frame);
  timings.render = MsSince(start);
  // A cancellation may come after the effect's last progress call; asking again here spares the
  // colour conversion of a picture nobody waits for.
  if (cancelled()) throw RenderError("superseded");
  const std::string output = OutputPath(request, frame);
  ToOutputColour(plan, request, output, *layers.input, rendered);
  PreviewPixels pixels = PixelsOf(rendered);
  timings.encode = MsSince(start);
  return pixels;
}

PreviewPixels PreviewRenderer::Layer(const RenderRequest& request, bool drop) {
  const FrameLayers layers = Read(request, io::ColorPlan(ColourOf(request)));
  return PixelsOf((drop && layers.drop ? *layers.drop : *layers.input).pixels);
}

}  // namespace vox::cli
