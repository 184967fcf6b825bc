// Rendering frames: images in, host set up as for a real render, images out.
#include "tools/render_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "host/software_host.h"
#include "shell/main_entry.h"
#include "tools/downsample.h"
#include "tools/errors.h"
#include "tools/frame_log.h"
#include "tools/image_io.h"
#include "tools/progress.h"

namespace vox::cli {
namespace {

// Turns a render request into image files, one frame after another. RunRender checks the request,
// loads the optional composition once, then for each frame fetches the layers through two caches
// and passes pointers to them in a FrameScene. RenderScene builds a new host for each frame, sets
// it up, applies the parameter values and returns the rendered image, which RunRender writes.
// Failures travel as exceptions to the frame loop, which either stops the run with the frame's
// label or logs them and goes on.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rounds to the nearest tick with halves going up, so -2.5 ticks becomes -2 where std::round would
// give -3.
A_long Ticks(double seconds) {
  return static_cast<A_long>(std::floor(seconds * kTimeScale + 0.5));
}

// The first match wins. The pointer refers into the vector, so adding a setting afterwards may
// invalidate it.
const ParamSetting* FindSetting(const std::vector<ParamSetting>& settings, PF_ParamIndex index) {
  for (const ParamSetting& setting : settings) {
    if (setting.entry->index == index) return &setting;
  }
  return nullptr;
}

// Reads each path once, for sequences whose input or drop layer is a still.
class ImageCache {
 public:
  const host::HostImage& Get(const std::string& path, std::optional<host::Depth> depth) {
    // Holds one image only: a new path replaces it and ends the life of the reference returned
    // earlier. The path is stored after the read and conversion succeed, so a failed read leaves
    // the old pair intact. The null check covers the first call.
    if (path != path_ || !image_) {
      const FileImage file = ReadImage(path);
      image_ =
          std::make_unique<host::HostImage>(ToHostImage(file, depth.value_or(DefaultDepth(file))));
      path_ = path;
    }
    return *image_;
  }

 private:
  std::string path_;
  std::unique_ptr<host::HostImage> image_;
};

std::string FramePath(const std::string& pattern, long frame) {
  return HasFramePattern(pattern) ? ExpandFrame(pattern, frame) : pattern;
}

// The host counts time in 32-bit ticks.
bool FitsHostTime(double seconds) {
  // The margin of one tick keeps the result within A_long after Ticks adds 0.5 and rounds down.
  return std::fabs(seconds) * kTimeScale <= std::numeric_limits<A_long>::max() - 1.0;
}

void CheckRequest(const RenderRequest& request) {
  const bool input_pattern = HasFramePattern(request.input);
  const bool drop_pattern = !request.drop.empty() && HasFramePattern(request.drop);
  const bool output_pattern = HasFramePattern(request.output);
  if (request.fps <= 0) throw UsageError("--fps must be above 0");
  if (request.frames) {
    // Only the output must vary by frame; a still input or drop layer may serve the whole
    // sequence.
    if (!output_pattern && request.frames->size() > 1) {
      throw UsageError(
          "OUTPUT needs a frame pattern such as out.####.png to render several frames");
    }
    // Time grows with the frame number, so checking the highest frame covers the rest.
    const long latest = *std::max_element(request.frames->begin(), request.frames->end());
    const double latest_seconds = FrameSeconds(static_cast<double>(latest), request.fps);
    if (!FitsHostTime(latest_seconds)) {
      const double last_time = std::floor(std::numeric_limits<A_long>::max() / double{kTimeScale});
      throw UsageError("--frames: frame " + std::to_string(latest) + " is at " +
                       FormatNumber(latest_seconds) + " s at " + FormatNumber(request.fps) +
                       " fps, past the host's last time (" + FormatNumber(last_time) + " s)");
    }
  } else if (input_pattern || drop_pattern || output_pattern) {
    throw UsageError("a file name holds a frame pattern ('#', '@' or %d); give --frames LIST");
  }
}

// A finished render of the frame is on disk: the file reads whole, at the
// size the render would have. A torn or foreign file is rendered again.
bool OutputIsComplete(const std::string& path, const host::HostImage& input,
                      const RenderRequest& request) {
  try {
    const FileImage existing = ReadImage(path);
    return existing.width == Reduced(input.width(), request.downsample_x) &&
           existing.height == Reduced(input.height(), request.downsample_y);
  } catch (const RenderError&) {
    // An unreadable file just means the frame is rendered; std::bad_alloc is not caught here and
    // reaches the frame loop.
    return false;
  }
}

}  // namespace

host::HostImage RenderScene(const FrameScene& frame) {
  host::SoftwareHost host(&MainEntry);
  if (const PF_Err err = host.GlobalSetup(); err != PF_Err_NONE) {
    throw RenderError("the effect refused to start (status " + std::to_string(err) + ")");
  }
  if (const PF_Err err = host.ParamsSetup(); err != PF_Err_NONE) {
    throw RenderError("the effect could not describe its parameters (status " +
                      std::to_string(err) + ")");
  }

  // The host hands the effect reduced layers and scales points with them.
  const host::HostImage& full_input = *frame.input;
  host::HostImage input = Downsample(full_input, frame.downsample_x, frame.downsample_y);
  // Without a drop layer the 1x1 image only gives the expression a value; SetDropLayerMyself is
  // called below instead of passing it.
  host::HostImage drop = frame.drop
                             ? Downsample(*frame.drop, frame.downsample_x, frame.downsample_y)
                             : host::HostImage(1, 1, input.depth());
  const double point_x = 1.0 / frame.downsample_x;
  const double point_y = 1.0 / frame.downsample_y;

  // Applied before the settings so that a light_position among them replaces it in the loop below.
  // With a default of 50 percent and a full input 1920 wide, x is 50 * 0.01 * 1920 = 960, in
  // full-size pixels; the reduction is passed separately as point_x and point_y.
  const ParamSpec& position = *FindParam("light_position");
  // A point's default is a percentage of the layer's size.
  ApplyValue(host, position,
             {FromFixed(position.point.x_dephault) * 0.01 * full_input.width(),
              FromFixed(position.point.y_dephault) * 0.01 * full_input.height(), 0},
             point_x, point_y);
  for (const ParamSetting& setting : *frame.settings) {
    ApplyValue(host, *setting.entry, ValueAt(setting, frame.seconds), point_x, point_y);
  }

  if (frame.scene != nullptr) {
    // The cast avoids integer division, which would turn 10/11 into 0. The centre is taken from
    // the full-size input with the width in square pixels: 720 wide at 2/1 gives x = 720 * 2 * 0.5
    // = 720.
    const double par = static_cast<double>(frame.pixel_aspect.num) / frame.pixel_aspect.den;
    AddToComposition(*frame.scene, host.composition(),
                     {full_input.width() * par * 0.5, full_input.height() * 0.5, 0.0});
  }

  host.SetQuality(frame.high_quality ? PF_Quality_HI : PF_Quality_LO);
  // The frame time is rounded from its own seconds, not summed from rounded steps, so rounding
  // errors don't add up over a sequence.
  host.SetTime(Ticks(frame.seconds), Ticks(1.0 / frame.fps), kTimeScale);
  host.SetDownsample({1, static_cast<A_u_long>(frame.downsample_x)},
                     {1, static_cast<A_u_long>(frame.downsample_y)});
  host.SetPixelAspectRatio(frame.pixel_aspect);
  host.SetInputLayer(input);
  if (frame.drop) {
    host.SetDropLayer(drop);
  } else {
    host.SetDropLayerMyself();
  }

  host::HostImage output(input.width(), input.height(), input.depth());
  if (const PF_Err err = host.Render(input, output); err != PF_Err_NONE) {
    throw RenderError("the render failed with status " + std::to_string(err) +
                      (err == PF_Err_OUT_OF_MEMORY ? " (out of memory); try --downsample" : ""));
  }
  return output;
}

void RunRender(const RenderRequest& request) {
  CheckRequest(request);
  std::vector<ParamSetting> settings = request.settings;
  std::optional<Scene> scene;
  if (!request.comp.empty()) {
    scene = LoadScene(request.comp);
    // A composition file is given for its lights.
    if (FindSetting(settings, kUsing) == nullptr) {
      settings.push_back(ParseSetting("using=comp"));
    }
  }

  // Without a frame list, the 0 only makes the loop run once: the time comes from request.seconds,
  // and CheckRequest has ruled out patterns in the paths.
  const std::vector<long> frames = request.frames.value_or(std::vector<long>{0});
  const bool sequence = request.frames.has_value();
  const bool keep_going = sequence && request.keep_going;
  constexpr int kStepsPerFrame = 3;
  Progress progress(static_cast<int>(frames.size()) * kStepsPerFrame,
                    Progress::Wanted(request.quiet));
  FrameLog log(stderr, sequence && FrameLog::Wanted(request.quiet));
  const auto run_start = std::chrono::steady_clock::now();
  ImageCache inputs;
  // Kept apart from the input cache, since fetching the drop layer through the same one would
  // destroy the input image still in use.
  ImageCache drops;
  int done = 0;
  for (const long f : frames) {
    const auto frame_start = std::chrono::steady_clock::now();
    const std::string label = sequence ? FrameLabel(f) : std::string();
    const std::string output = sequence ? FramePath(request.output, f) : request.output;
    try {
      progress.Show(done, label + "reading");
      const host::HostImage& input = inputs.Get(FramePath(request.input, f), request.depth);
      // The input is read even for a frame that gets skipped, because its size decides whether the
      // existing output counts as complete.
      if (request.skip_existing && OutputIsComplete(output, input, request)) {
        log.Skipped(f, output);
        // The continue bypasses the increment at the end of the loop, so the frame's three steps
        // are counted here.
        done += kStepsPerFrame;
        continue;
      }
      const host::HostImage* drop = nullptr;
      if (!request.drop.empty()) {
        drop = &drops.Get(FramePath(request.drop, f), input.depth());
      }

      progress.Show(done + 1, label + "rendering");
      FrameScene frame;
      frame.input = &input;
      frame.drop = drop;
      frame.settings = &settings;
      frame.scene = scene ? &*scene : nullptr;
      frame.seconds =
          sequence ? FrameSeconds(static_cast<double>(f), request.fps) : request.seconds;
      frame.fps = request.fps;
      frame.high_quality = request.high_quality;
      frame.downsample_x = request.downsample_x;
      frame.downsample_y = request.downsample_y;
      frame.pixel_aspect = request.pixel_aspect;
      const host::HostImage rendered = RenderScene(frame);

      progress.Show(done + 2, label + "writing");
      WriteImage(rendered, output);
      log.Rendered(f, output, SecondsSince(frame_start));
    } catch (const RenderError& e) {
      if (!keep_going) throw RenderError(label + e.what());
      log.Failed(f, e.what());
    } catch (const std::bad_alloc&) {
      if (!keep_going) throw RenderError(label + kOutOfMemoryAdvice);
      log.Failed(f, kOutOfMemoryAdvice);
    }
    done += kStepsPerFrame;
  }
  progress.Show(done, "done");
  log.Summary(frames.size(), SecondsSince(run_start));
  // Failures get this far only with keep_going; throwing after the summary still makes the whole
  // run end in an error.
  if (!log.failed().empty()) {
    throw RenderError(std::to_string(log.failed().size()) + " of " + std::to_string(frames.size()) +
                      " frames failed: " + FormatFrameSpec(log.failed()));
  }
}

}  // namespace vox::cli
