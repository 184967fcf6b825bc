// Rendering frames: the request checked, the job set up (colour, messages,
// threads, interrupts), then each frame read, rendered and written.
#include "cli/render_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/cpu_slots.h"
#include "cli/frame_pipeline.h"
#include "cli/interrupt.h"
#include "cli/pass_layers.h"
#include "cli/progress.h"
#include "cli/request_checks.h"
#include "cli/scene_render.h"
#include "cli/usable_processors.h"
#include "image/parallel_rows.h"
#include "io/color_plan.h"
#include "io/image_writer.h"
#include "io/library_threads.h"
#include "io/memory_budget.h"
#include "io/whole_file.h"
#include "pool/worker_pool.h"
#include "text/printable.h"

namespace vox::cli {
namespace {

// The effect's pool sizes itself from the processor count each time it is
// made, so the limit holds for the render it is set for.
class PoolThreadLimit {
 public:
  explicit PoolThreadLimit(int threads) { SetProcessorLimit(threads); }
  ~PoolThreadLimit() { SetProcessorLimit(0); }
  PoolThreadLimit(const PoolThreadLimit&) = delete;
  PoolThreadLimit& operator=(const PoolThreadLimit&) = delete;
};

// The file's pixel aspect as a ratio over 10000, as --pixel-aspect reads a decimal.
PF_RationalScale PixelAspectOf(const OIIO::ImageSpec& header) {
  const double aspect = static_cast<double>(header.get_float_attribute("PixelAspectRatio", 1.0f));
  if (!std::isfinite(aspect) || aspect <= 0.01 || aspect > 100) return {1, 1};
  long num = std::lround(aspect * 10000);
  long den = 10000;
  const long divisor = std::gcd(num, den);
  num /= divisor;
  den /= divisor;
  return {static_cast<A_long>(num), static_cast<A_u_long>(den)};
}

// A stream of the standard error that stays open while readers and encoders
// silence the descriptor itself; null if it cannot be had.
std::FILE* OpenMessages() {
  const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "w");
  if (stream == nullptr) ::close(fd);
  return stream;
}

// What every frame of the job shares, from the request.
struct Job {
  const RenderRequest& request;
  std::vector<ParamSetting> settings;
  std::optional<scene::Scene> scene;
  io::ReadOptions read_options;
  io::ColorPlan plan;
  ImageCache inputs;
  ImageCache drops;
  std::optional<io::FloatLayers> passes;  // the names of those asked for
  std::FILE* messages;
  std::once_flag parts_noted;  // an output without parts says once what it drops
  int threads;                 // the job's processors, each stage's slots taken from `slots`
  CpuSlots& slots;
};

// A read takes one of the job's processors, and decodes on it alone.
ReadFrame ReadJobFrame(Job& job, long f) {
  const RenderRequest& request = job.request;
  const CpuSlots::Share share(job.slots, 1);
  const auto start = std::chrono::steady_clock::now();
  ReadFrame read;
  const std::string input_path = FramePath(request.input, f);
  const std::string output = OutputPath(request, f);
  image::WithinThreads(1, [&] {
    std::error_code error;
    read.skipped =
        request.skip_existing &&
        (request.no_overwrite ? std::filesystem::exists(output, error)
                              : OutputIsComplete(output, input_path, job.read_options,
                                                 {.space = "", .half = FloatsOf(request)},
                                                 job.passes ? &*job.passes : nullptr));
    if (!read.skipped) {
      io::RefuseReadOnly(output);
      read.layers = ReadLayers(
          input_path, DropPath(request, f), request.drop_layer, job.read_options, job.plan,
          job.inputs, job.drops, [&job](const std::function<void()>& convert) {
            // Beyond the read's own processor, those no other
            // stage holds now: all of them for a single frame.
            const CpuSlots::Share spare(job.slots, job.threads - 1, CpuSlots::Share::NoWait{});
            image::WithinThreads(1 + spare.count(), convert);
          });
      job.plan.CheckOutputColour(output, *read.layers.input, FloatsOf(request));
      if (const std::string dropped = io::DroppedParts(*read.layers.input, output);
          !dropped.empty()) {
        std::call_once(job.parts_noted, [&] {
          std::fprintf(job.messages, "voxamere: note: %s\n", dropped.c_str());
        });
      }
    }
  });
  read.seconds = SecondsSince(start);
  return read;
}

EncodingFrame RenderJobFrame(const Job& job, FrameReport& report, long f,
                             const FrameLayers& layers) {
  const RenderRequest& request = job.request;
  FrameScene scene_frame =
      SceneOf(request, layers, job.settings, job.scene ? &*job.scene : nullptr, f);
  // The render takes every processor the reads and encodings leave free.
  const CpuSlots::Share share(job.slots, job.threads);
  const PoolThreadLimit pool_limit(share.count());
  scene_frame.threads = share.count();
  scene_frame.progress = [&report](A_long current, A_long total) {
    if (total > 0) report.FrameProgress(static_cast<double>(current) / total);
    return InterruptRequested() ? PF_Interrupt_CANCEL : PF_Err_NONE;
  };
  EncodingFrame encoding;
  const auto render_start = std::chrono::steady_clock::now();
  std::shared_ptr<image::HostImage> rendered;
  std::shared_ptr<const io::FloatLayers> pass_layers;
  if (request.passes.any()) {
    ScenePasses passes = RenderScenePasses(scene_frame, request.passes);
    pass_layers = std::make_shared<const io::FloatLayers>(std::move(passes.layers));
    rendered = std::make_shared<image::HostImage>(std::move(passes.picture));
  } else {
    rendered = std::make_shared<image::HostImage>(RenderScene(scene_frame));
  }
  encoding.render_seconds = SecondsSince(render_start);

  const std::string output = OutputPath(request, f);
  const io::OutputColour colour =
      ToOutputColour(job.plan, request, output, *layers.input, *rendered);
  encoding.image_bytes = rendered->rowbytes() * static_cast<std::uint64_t>(rendered->height());
  // The encoding needs of its input the header and the carried channels
  // alone; an input no later frame reads again gives its pixels back now, so
  // that a frame in flight holds its own image only.
  if (!job.inputs.keeps()) {
    layers.input->pixels = image::HostImage(0, 0, layers.input->pixels.depth());
  }
  // An encoding takes one of the job's processors, and codes on it alone.
  encoding.encoded =
      std::async(std::launch::async, [rendered, like = layers.input, output, colour,
                                      level = request.png_level, pass_layers, slots = &job.slots] {
        const CpuSlots::Share encoding_share(*slots, 1);
        const auto start = std::chrono::steady_clock::now();
        EncodedFile file;
        image::WithinThreads(1, [&] {
          file.bytes = io::EncodeImage(*rendered, output, like.get(), io::AvailableMemory(), colour,
                                       level, pass_layers.get(), InterruptFlag());
        });
        file.seconds = SecondsSince(start);
        return file;
      });
  return encoding;
}

}  // namespace

std::vector<ParamSetting> SettingsOf(const RenderRequest& request) {
  std::vector<ParamSetting> settings = request.settings;
  const auto has_using = [](const ParamSetting& setting) { return setting.entry->index == kUsing; };
  // A composition file is given for its lights.
  if (!request.comp.empty() && std::none_of(settings.begin(), settings.end(), has_using)) {
    settings.push_back(ParseSetting("using=comp"));
  }
  return settings;
}

void PrintNotices(const std::vector<ParamSetting>& settings) {
  for (const ParamSetting& setting : settings) {
    if (!setting.notice.empty()) {
      std::fprintf(stderr, "voxamere: %s\n", text::Printable(setting.notice).c_str());
    }
  }
}

io::ReadOptions ReadOptionsOf(const RenderRequest& request) {
  io::ReadOptions options;
  options.layer = request.layer;
  options.part = request.part;
  options.depth = request.depth;
  options.downsample_x = request.downsample_x;
  options.downsample_y = request.downsample_y;
  options.keep_other_channels = io::KeepsOtherChannels(OutputPath(request, 0));
  return options;
}

io::ColourRequest ColourOf(const RenderRequest& request) {
  return {request.input_space, request.working_space, request.output_space, request.drop_space,
          request.ocio};
}

std::optional<bool> FloatsOf(const RenderRequest& request) {
  return request.depth == image::Depth::kFloat ? std::optional<bool>(request.half) : std::nullopt;
}

io::OutputColour ToOutputColour(const io::ColorPlan& plan, const RenderRequest& request,
                                const std::string& output, const io::ImageFile& input,
                                image::HostImage& rendered) {
  const io::OutputColour colour{
      plan.OutputSpace(output, input, rendered.depth(), FloatsOf(request)), FloatsOf(request)};
  plan.Convert(rendered, plan.RenderedIn(input), colour.space);
  return colour;
}

FrameScene SceneOf(const RenderRequest& request, const FrameLayers& layers,
                   const std::vector<ParamSetting>& settings, const scene::Scene* scene, long f) {
  FrameScene frame;
  frame.input = &layers.input->pixels;
  frame.drop = layers.drop != nullptr ? &layers.drop->pixels : nullptr;
  // A copy of the input is given back as soon as the heights are taken, so
  // that a frame converted into a working space costs little more memory
  // than one that is not.
  if (layers.drop_is_own_copy) {
    frame.drop_checked_in = [drop = layers.drop] {
      drop->pixels = image::HostImage(0, 0, drop->pixels.depth());
    };
  }
  frame.full_width = layers.input->header.width;
  frame.full_height = layers.input->header.height;
  frame.settings = &settings;
  frame.scene = scene;
  frame.seconds =
      request.frames ? FrameSeconds(static_cast<double>(f), request.fps) : request.seconds;
  frame.fps = request.fps;
  frame.high_quality = request.high_quality;
  frame.downsample_x = request.downsample_x;
  frame.downsample_y = request.downsample_y;
  frame.pixel_aspect = request.pixel_aspect.value_or(PixelAspectOf(layers.input->header));
  frame.threads = request.threads;
  return frame;
}

void RunRender(const RenderRequest& request) {
  io::FewArenasUnderAddressLimit();
  CheckRequest(request);
  PrintNotices(request.settings);
  std::vector<ParamSetting> settings = SettingsOf(request);
  std::optional<scene::Scene> scene;
  if (!request.comp.empty()) scene = scene::LoadScene(request.comp);

  const std::vector<long> frames = request.frames.value_or(std::vector<long>{0});
  const bool sequence = request.frames.has_value();
  CheckOutputsAreNotSources(request, frames);
  CheckFramesWriteTheirOwnFiles(request, frames);
  io::CheckOutputFormat(OutputPath(request, 0));
  io::ReadOptions read_options = ReadOptionsOf(request);
  read_options.stop = InterruptFlag();
  // With --skip-existing, -n skips every existing output instead of refusing.
  if (request.no_overwrite && !request.skip_existing) RefuseExisting(request, frames);
  // A locked output is refused before anything renders; with
  // --skip-existing only once its frame is found to need rendering.
  if (!request.skip_existing) {
    for (const long f : frames) io::RefuseReadOnly(OutputPath(request, f));
  }
  // Readers and encoders silence standard error while they run; the log and
  // the progress write past them.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> messages(OpenMessages(), std::fclose);
  std::FILE* const out = messages ? messages.get() : stderr;
  ProgressReport progress({.sequence = sequence,
                           .frame_digits = FrameDigits(frames),
                           .bar = !request.quiet && ProgressReport::OnTerminal(),
                           .verbose = request.verbose,
                           .out = out});
  FrameReport& report = progress;
  FrameLog log(out, FrameLog::Wanted(request.quiet), sequence);
  // Every thread of the job within its processors: the thread library's,
  // the image library's, and the stages' share of them.
  const int threads = request.threads > 0 ? request.threads : UsableProcessors(ThisProcessLimits());
  const image::ThreadLimit loop_limit(threads);
  const io::LibraryThreads library_threads(threads);
  CpuSlots slots(threads);
  // The temporary file's clean-up takes the signals first, so that Ctrl-C is
  // ours while the render runs and a second one still cleans up on its way out.
  io::RemoveTemporaryFilesOnExit();
  const InterruptCatcher interrupts;
  const auto run_start = std::chrono::steady_clock::now();
  Job job{request,
          std::move(settings),
          std::move(scene),
          read_options,
          io::ColorPlan(ColourOf(request)),
          // A still input is read once for every frame.
          ImageCache(frames.size() > 1 && !HasFramePattern(request.input)),
          ImageCache(),
          request.passes.any() ? std::optional(PassLayers(request.passes, 0, 0)) : std::nullopt,
          out,
          {},
          threads,
          slots};

  FramePipeline pipeline(
      request, frames, [&job](long f) { return ReadJobFrame(job, f); },
      [&job, &report](long f, const FrameLayers& layers) {
        return RenderJobFrame(job, report, f, layers);
      },
      report, log);
  pipeline.Run();
  const std::vector<long>& written = pipeline.written();
  report.Finished(static_cast<long>(written.size()),
                  written.empty() ? std::string() : FramePath(request.output, written.front()),
                  written.empty() ? std::string() : FramePath(request.output, written.back()));
  log.Summary(frames.size(), SecondsSince(run_start));
  if (!log.failed().empty()) {
    throw RenderError(std::to_string(log.failed().size()) + " of " + FrameCount(frames.size()) +
                      " failed: " + FormatFrameSpec(log.failed()));
  }
}

}  // namespace vox::cli
