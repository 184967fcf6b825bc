// Rendering frames: images in, host set up as for a real render, images out.
#include "cli/render_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <cmath>
#include <exception>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <mutex>
#include <numeric>
#include <optional>

#include "image/parallel_rows.h"
#include "io/color_spaces.h"
#include "pool/worker_pool.h"
#include "shell/main_entry.h"
#include "io/downsample.h"
#include "cli/errors.h"
#include "cli/frame_log.h"
#include "io/file_errors.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "host/scene_composition.h"
#include "cli/interrupt.h"
#include "io/memory_budget.h"
#include "io/same_file.h"
#include "io/whole_file.h"
#include "cli/progress.h"

namespace vox::cli {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The host counts time in 32-bit ticks.
bool FitsHostTime(double seconds) {
  return std::fabs(seconds) * kTimeScale <= std::numeric_limits<A_long>::max() - 1.0;
}

// Checked: a time past the host's range is refused, never wrapped.
A_long Ticks(double seconds) {
  if (!FitsHostTime(seconds)) {
    throw RenderError("a time of " + FormatNumber(seconds) + " s is past the host's last time (" +
                      std::to_string(kLatestSeconds) + " s)");
  }
  return static_cast<A_long>(std::floor(seconds * kTimeScale + 0.5));
}

const ParamSetting* FindSetting(const std::vector<ParamSetting>& settings, PF_ParamIndex index) {
  for (const ParamSetting& setting : settings) {
    if (setting.entry->index == index) return &setting;
  }
  return nullptr;
}

// Keeps the last file read, for sequences whose input or drop layer is a
// still; frames still rendering or encoding hold on to their own. Frames are
// read side by side, each after the first is read.
class ImageCache {
 public:
  std::shared_ptr<io::ImageFile> Find(const std::string& path) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return path == path_ ? image_ : nullptr;
  }
  std::shared_ptr<io::ImageFile> Keep(const std::string& path, io::ImageFile image) {
    auto kept = std::make_shared<io::ImageFile>(std::move(image));
    const std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    image_ = kept;
    return kept;
  }

 private:
  mutable std::mutex mutex_;
  std::string path_;
  std::shared_ptr<io::ImageFile> image_;
};

// Where colour goes: a layer from the space it is stored in into the working
// space, if there is one, and the result from there into the output's.
struct ColorPlan {
  std::unique_ptr<io::ColorSpaces> spaces;  // null when no option asks for conversion
  std::string input_space;              // empty: each file's own
  std::string working_space;            // empty: the values as stored

  std::string StoredIn(const io::ImageFile& file) const {
    return input_space.empty() ? io::StoredSpace(io::ColourSpaceTag(file), io::HoldsFloat(file)) : input_space;
  }
  // The space the effect sees a layer in.
  std::string RenderedIn(const io::ImageFile& file) const {
    return working_space.empty() ? StoredIn(file) : working_space;
  }
  void ToWorkingSpace(io::ImageFile& file) const {
    if (!working_space.empty()) Convert(file.pixels, StoredIn(file), working_space);
  }
  // Layers are converted while an earlier frame's result is.
  void Convert(image::HostImage& image, const std::string& from, const std::string& to) const {
    if (!spaces) return;
    const std::lock_guard<std::mutex> lock(*converting);
    spaces->Convert(image, from, to);
  }
  std::unique_ptr<std::mutex> converting = std::make_unique<std::mutex>();
};

struct FrameLayers {
  std::shared_ptr<io::ImageFile> input;
  std::shared_ptr<io::ImageFile> drop;  // null: the input
};

// Reads a frame's input and drop layer side by side, after checking that
// both, and the output, fit in memory.
FrameLayers ReadLayers(const std::string& input_path, const std::string& drop_path,
                       const io::ReadOptions& options, const ColorPlan& plan, ImageCache& inputs,
                       ImageCache& drops) {
  FrameLayers layers{inputs.Find(input_path), drop_path.empty() ? nullptr : drops.Find(drop_path)};
  const bool need_drop = !drop_path.empty() && layers.drop == nullptr;
  if (layers.input != nullptr && !need_drop) return layers;

  std::optional<io::ImageReader> input_reader;
  image::Depth depth = layers.input != nullptr ? layers.input->pixels.depth()
                                              : options.depth.value_or(image::Depth::k8);
  if (layers.input == nullptr) {
    input_reader.emplace(input_path, options);
    depth = input_reader->depth();
  }
  std::optional<io::ImageReader> drop_reader;
  if (need_drop) {
    io::ReadOptions drop_options = options;
    drop_options.layer.clear();
    drop_options.keep_other_channels = false;
    drop_options.depth = depth;
    drop_reader.emplace(drop_path, drop_options);
  }
  const std::uint64_t input_bytes =
      input_reader ? input_reader->bytes()
                   : layers.input->pixels.rowbytes() *
                         static_cast<std::uint64_t>(layers.input->pixels.height());
  // The input, the drop layer, the output and the effect's own buffers.
  io::RefuseBeyondMemory(input_bytes * 3 + (drop_reader ? drop_reader->bytes() : 0),
                     "rendering " + input_path);

  std::optional<io::ImageFile> read[2];
  std::exception_ptr failure[2];
  io::ImageReader* readers[2] = {input_reader ? &*input_reader : nullptr,
                             drop_reader ? &*drop_reader : nullptr};
  image::ParallelRows(0, 2, 2, [&](A_long i) {
    if (readers[i] == nullptr) return;
    try {
      read[i] = readers[i]->Read();
    } catch (...) {
      failure[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failure) {
    if (e) std::rethrow_exception(e);
  }
  // Converted before they are kept, so that a failed conversion is not reused.
  if (read[0]) {
    plan.ToWorkingSpace(*read[0]);
    layers.input = inputs.Keep(input_path, std::move(*read[0]));
  }
  if (read[1]) {
    plan.ToWorkingSpace(*read[1]);
    layers.drop = drops.Keep(drop_path, std::move(*read[1]));
  }
  return layers;
}

// The colour configuration, read only when an option names a space or a
// config; every named space is checked before the first frame.
ColorPlan MakeColorPlan(const RenderRequest& request) {
  ColorPlan plan;
  plan.input_space = request.input_space;
  plan.working_space = request.working_space;
  if (request.input_space.empty() && request.working_space.empty() &&
      request.output_space.empty() && request.ocio.empty()) {
    return plan;
  }
  plan.spaces = std::make_unique<io::ColorSpaces>(request.ocio);
  const std::pair<const std::string*, const char*> named[] = {
      {&request.input_space, "--input-space"},
      {&request.working_space, "--working-space"},
      {&request.output_space, "--output-space"}};
  for (const auto& [name, option] : named) {
    if (!name->empty()) plan.spaces->Check(*name, option);
  }
  return plan;
}

std::string FramePath(const std::string& pattern, long frame) {
  return HasFramePattern(pattern) ? ExpandFrame(pattern, frame) : pattern;
}

void CheckRequest(const RenderRequest& request) {
  const bool input_pattern = HasFramePattern(request.input);
  const bool drop_pattern = !request.drop.empty() && HasFramePattern(request.drop);
  const bool output_pattern = HasFramePattern(request.output);
  if (request.fps <= 0) throw UsageError("--fps must be above 0");
  const std::string last_time = " (" + std::to_string(kLatestSeconds) + " s)";
  if (!FitsHostTime(1.0 / request.fps)) {
    throw UsageError("--fps " + FormatNumber(request.fps) +
                     ": one frame lasts longer than the host's last time" + last_time);
  }
  if (!FitsHostTime(request.seconds)) {
    throw UsageError("--time " + FormatNumber(request.seconds) + " is past the host's last time" +
                     last_time);
  }
  if (request.half && request.depth != image::Depth::kFloat) {
    throw UsageError("--depth half is a float render");
  }
  if (request.frames) {
    if (!output_pattern && request.frames->size() > 1) {
      throw UsageError(
          "OUTPUT needs a frame pattern such as out.####.png to render several frames");
    }
    const long latest = *std::max_element(request.frames->begin(), request.frames->end());
    const double latest_seconds = FrameSeconds(static_cast<double>(latest), request.fps);
    if (!FitsHostTime(latest_seconds)) {
      throw UsageError("--frames: frame " + std::to_string(latest) + " is at " +
                       FormatNumber(latest_seconds) + " s at " + FormatNumber(request.fps) +
                       " fps, past the host's last time" + last_time);
    }
  } else if (input_pattern || drop_pattern || output_pattern) {
    throw UsageError("a file name holds a frame pattern ('#', '@' or %d); give --frames LIST");
  }
}

// A finished render of the frame is on disk: the file reads whole, at the
// size the render would have. A torn or foreign file is rendered again.
bool OutputIsComplete(const std::string& path, const std::string& input,
                      const io::ReadOptions& options) {
  const OIIO::ImageSpec header = io::ImageReader(input, options).header();
  // The output as written: the same layer, at its own size.
  io::ReadOptions as_written;
  as_written.layer = options.layer;
  try {
    const io::ImageFile existing = io::ReadImage(path, as_written);
    return existing.pixels.width() == io::Reduced(header.width, options.downsample_x) &&
           existing.pixels.height() == io::Reduced(header.height, options.downsample_y);
  } catch (const io::FileError&) {
    return false;
  }
}

// -n: nothing is rendered while any output exists.
void RefuseExisting(const RenderRequest& request, const std::vector<long>& frames) {
  for (const long f : frames) {
    const std::string path = request.frames ? FramePath(request.output, f) : request.output;
    if (std::error_code error; std::filesystem::exists(path, error)) {
      throw RenderError(path + " exists and -n/--no-overwrite keeps it; nothing was rendered");
    }
  }
}

// The effect's pool sizes itself from the processor count each time it is
// made, so the limit holds for the whole job.
class PoolThreadLimit {
 public:
  explicit PoolThreadLimit(int threads) { SetProcessorLimit(threads); }
  ~PoolThreadLimit() { SetProcessorLimit(0); }
  PoolThreadLimit(const PoolThreadLimit&) = delete;
  PoolThreadLimit& operator=(const PoolThreadLimit&) = delete;
};

// What an interrupt leaves behind, for its one line.
std::string KeptText(const RenderRequest& request, long frame, std::size_t index, std::size_t count,
                     const std::vector<long>& written) {
  if (!request.frames) return "interrupted; " + request.output + " was not written";
  std::string text = "interrupted in frame " + std::to_string(frame) + " (" +
                     std::to_string(index + 1) + " of " + std::to_string(count) + "); ";
  if (written.empty()) return text + "no frame was written";
  const std::string first = FramePath(request.output, written.front());
  const std::string last = FramePath(request.output, written.back());
  return text + "kept frames " + FormatFrameSpec(written) + " (" + first +
         (written.size() > 1 ? " to " + last : "") + "), frame " + std::to_string(frame) +
         " not written";
}

// Every frame's files, so that no output of the list overwrites a source.
void CheckOutputsAreNotSources(const RenderRequest& request, const std::vector<long>& frames) {
  std::vector<std::string> sources;
  std::vector<std::string> outputs;
  for (const long f : frames) {
    sources.push_back(FramePath(request.input, f));
    if (!request.drop.empty()) sources.push_back(FramePath(request.drop, f));
    outputs.push_back(request.frames ? FramePath(request.output, f) : request.output);
  }
  io::RefuseOverwritingSources(sources, outputs);
}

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

// What reading a frame hands on: its layers, or that its output is done.
struct ReadFrame {
  bool skipped = false;
  FrameLayers layers;
  double seconds = 0;
};

// A frame on its way to its file: encoding, skipped or failed.
struct PendingFrame {
  long frame = 0;
  std::string output;
  std::chrono::steady_clock::time_point start;
  bool skipped = false;
  std::string failure;
  std::future<std::vector<unsigned char>> encoded;
  std::chrono::steady_clock::time_point encode_start;
  std::uint64_t image_bytes = 0;  // of the rendered image the encoding holds
  StageTimes times;               // writing counts from the encoding's start

  bool Ready() const {
    return !encoded.valid() ||
           encoded.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Puts the file in place; the failure, or empty.
  std::string Write() {
    if (!failure.empty() || skipped) return failure;
    try {
      const std::vector<unsigned char> bytes = encoded.get();
      io::WriteWholeFile(output, bytes.data(), bytes.size());
      times.write = SecondsSince(encode_start);
    } catch (const io::FileError& e) {
      return e.what();
    } catch (const std::bad_alloc&) {
      return kOutOfMemoryAdvice;
    }
    return "";
  }
};

// Frames encoded side by side: an encoding is mostly one thread's work, but
// the render keeps every core busy meanwhile; and only as many as memory
// holds (the image and its encoding).
std::size_t EncodesInFlight(std::uint64_t image_bytes) {
  constexpr std::uint64_t kMostEncodes = 6;
  if (image_bytes == 0) return kMostEncodes;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(io::AvailableMemory() / (image_bytes * 4), 1, kMostEncodes));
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

}  // namespace

image::HostImage RenderScene(const FrameScene& frame) {
  host::SoftwareHost host(&MainEntry);
  host.faults().log_aegp_calls = false;
  if (const PF_Err err = host.GlobalSetup(); err != PF_Err_NONE) {
    throw RenderError("the effect refused to start (status " + std::to_string(err) + ")");
  }
  if (const PF_Err err = host.ParamsSetup(); err != PF_Err_NONE) {
    throw RenderError("the effect could not describe its parameters (status " +
                      std::to_string(err) + ")");
  }

  // The host hands the effect reduced layers and scales points with them.
  image::HostImage& input = *frame.input;
  const double point_x = 1.0 / frame.downsample_x;
  const double point_y = 1.0 / frame.downsample_y;

  const ParamSpec& position = *FindParam("light_position");
  // A point's default is a percentage of the layer's size.
  ApplyValue(host, position,
             {FromFixed(position.point.x_dephault) * 0.01 * frame.full_width,
              FromFixed(position.point.y_dephault) * 0.01 * frame.full_height, 0},
             point_x, point_y);
  for (const ParamSetting& setting : *frame.settings) {
    ApplyValue(host, *setting.entry, ValueAt(setting, frame.seconds), point_x, point_y);
  }

  if (frame.scene != nullptr) {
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
    host.SetDropLayer(*frame.drop);
  } else {
    host.SetDropLayerMyself();
  }

  image::HostImage output(input.width(), input.height(), input.depth());
  if (const PF_Err err = host.Render(input, output); err != PF_Err_NONE) {
    throw RenderError("the render failed with status " + std::to_string(err) +
                      (err == PF_Err_OUT_OF_MEMORY ? " (out of memory); try --downsample" : ""));
  }
  return output;
}

void RunRender(const RenderRequest& request) {
  CheckRequest(request);
  std::vector<ParamSetting> settings = request.settings;
  std::optional<scene::Scene> scene;
  if (!request.comp.empty()) {
    scene = scene::LoadScene(request.comp);
    // A composition file is given for its lights.
    if (FindSetting(settings, kUsing) == nullptr) {
      settings.push_back(ParseSetting("using=comp"));
    }
  }

  const std::vector<long> frames = request.frames.value_or(std::vector<long>{0});
  const bool sequence = request.frames.has_value();
  const bool keep_going = sequence && request.keep_going;
  CheckOutputsAreNotSources(request, frames);
  io::CheckOutputFormat(request.output);
  io::ReadOptions read_options;
  read_options.layer = request.layer;
  read_options.depth = request.depth;
  read_options.downsample_x = request.downsample_x;
  read_options.downsample_y = request.downsample_y;
  read_options.keep_other_channels = io::KeepsOtherChannels(request.output);
  // With --skip-existing, -n skips every existing output instead of refusing.
  if (request.no_overwrite && !request.skip_existing) RefuseExisting(request, frames);
  // Readers and encoders silence standard error while they run; the log and
  // the progress write past them.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> messages(OpenMessages(), std::fclose);
  std::FILE* const out = messages ? messages.get() : stderr;
  ProgressReport progress(sequence, !request.quiet && ProgressReport::OnTerminal(),
                          request.verbose, out);
  FrameReport& report = progress;
  FrameLog log(out, sequence && FrameLog::Wanted(request.quiet));
  const PoolThreadLimit thread_limit(request.threads);
  // The temporary file's clean-up takes the signals first, so that Ctrl-C is
  // ours while the render runs and a second one still cleans up on its way out.
  io::RemoveTemporaryFilesOnExit();
  const InterruptCatcher interrupts;
  const auto run_start = std::chrono::steady_clock::now();
  const ColorPlan plan = MakeColorPlan(request);
  // An asked-for float depth says which floats the output holds too.
  const std::optional<bool> floats =
      request.depth == image::Depth::kFloat ? std::optional<bool>(request.half) : std::nullopt;

  const auto output_of = [&](long f) {
    return sequence ? FramePath(request.output, f) : request.output;
  };
  ImageCache inputs;
  ImageCache drops;
  const auto read_frame = [&](long f) {
    const auto start = std::chrono::steady_clock::now();
    ReadFrame read;
    const std::string input_path = FramePath(request.input, f);
    const std::string output = output_of(f);
    std::error_code error;
    read.skipped = request.skip_existing &&
                   (request.no_overwrite ? std::filesystem::exists(output, error)
                                         : OutputIsComplete(output, input_path, read_options));
    if (!read.skipped) {
      read.layers =
          ReadLayers(input_path, request.drop.empty() ? std::string() : FramePath(request.drop, f),
                     read_options, plan, inputs, drops);
    }
    read.seconds = SecondsSince(start);
    return read;
  };

  std::vector<long> written;
  std::deque<PendingFrame> pending;  // in frame order
  // Writes the earliest frames that are encoded, and waits for the earliest
  // while more than `keep` are in flight; a failure stops the run there
  // unless keep_going.
  const auto write_finished = [&](std::size_t keep) {
    while (!pending.empty() && (pending.size() > keep || pending.front().Ready())) {
      PendingFrame frame = std::move(pending.front());
      pending.pop_front();
      const std::string failure = frame.Write();
      if (failure.empty() && frame.skipped) {
        log.Skipped(frame.frame, frame.output);
      } else if (failure.empty()) {
        written.push_back(frame.frame);
        report.FrameWritten(frame.frame, frame.output, frame.times);
        log.Rendered(frame.frame, frame.output, SecondsSince(frame.start));
      } else if (keep_going) {
        report.FrameFailed();
        log.Failed(frame.frame, failure);
      } else {
        throw RenderError((sequence ? FrameLabel(frame.frame) : std::string()) + failure);
      }
    }
  };
  // Frames already rendered are kept: they are written before the run ends.
  const auto interrupted = [&](long f, std::size_t index) {
    write_finished(0);
    return Interrupted(KeptText(request, f, index, frames.size(), written));
  };

  // Reads in frame order, a few frames ahead of the render: decoding is one
  // thread per layer and as slow as the render itself.
  constexpr std::size_t kReadsAhead = 2;
  std::deque<std::future<ReadFrame>> reads;
  std::size_t next_read = 0;
  const auto read_ahead = [&](std::size_t end) {
    for (; next_read < std::min(end, frames.size()); ++next_read) {
      reads.push_back(std::async(std::launch::async, read_frame, frames[next_read]));
    }
  };
  read_ahead(1);
  for (std::size_t index = 0; index < frames.size(); ++index) {
    const long f = frames[index];
    if (InterruptRequested()) throw interrupted(f, index);
    PendingFrame frame;
    frame.frame = f;
    frame.output = output_of(f);
    frame.start = std::chrono::steady_clock::now();
    report.FrameStarted(f, static_cast<long>(index), static_cast<long>(frames.size()));
    try {
      // Later frames decode while this one renders, once this one's read is
      // over, whatever its outcome: a still is then read once for all.
      std::future<ReadFrame> this_read = std::move(reads.front());
      reads.pop_front();
      this_read.wait();
      read_ahead(index + 1 + kReadsAhead);
      ReadFrame read = this_read.get();
      frame.skipped = read.skipped;
      frame.times.read = read.seconds;
      if (!frame.skipped) {
        const FrameLayers& layers = read.layers;
        FrameScene scene_frame;
        scene_frame.input = &layers.input->pixels;
        scene_frame.drop = layers.drop != nullptr ? &layers.drop->pixels : nullptr;
        scene_frame.full_width = layers.input->header.width;
        scene_frame.full_height = layers.input->header.height;
        scene_frame.settings = &settings;
        scene_frame.scene = scene ? &*scene : nullptr;
        scene_frame.seconds =
            sequence ? FrameSeconds(static_cast<double>(f), request.fps) : request.seconds;
        scene_frame.fps = request.fps;
        scene_frame.high_quality = request.high_quality;
        scene_frame.downsample_x = request.downsample_x;
        scene_frame.downsample_y = request.downsample_y;
        scene_frame.pixel_aspect =
            request.pixel_aspect.value_or(PixelAspectOf(layers.input->header));
        scene_frame.threads = request.threads;
        scene_frame.progress = [&report](A_long current, A_long total) {
          if (total > 0) report.FrameProgress(static_cast<double>(current) / total);
          return InterruptRequested() ? PF_Interrupt_CANCEL : PF_Err_NONE;
        };
        const auto render_start = std::chrono::steady_clock::now();
        auto rendered = std::make_shared<image::HostImage>(RenderScene(scene_frame));
        frame.times.render = SecondsSince(render_start);

        // With a working space the output takes its file's convention by
        // default; without one it stays in the space the values are stored in.
        const std::string rendered_in = plan.RenderedIn(*layers.input);
        std::string space = request.output_space;
        if (space.empty()) {
          space = request.working_space.empty()
                      ? rendered_in
                      : io::StoredSpace("", io::WritesFloat(frame.output, layers.input.get(),
                                                    rendered->depth(), floats));
        }
        plan.Convert(*rendered, rendered_in, space);
        frame.image_bytes = rendered->rowbytes() * static_cast<std::uint64_t>(rendered->height());
        frame.encode_start = std::chrono::steady_clock::now();
        frame.encoded = std::async(
            std::launch::async, [rendered, like = layers.input, output = frame.output,
                                 colour = io::OutputColour{space, floats},
                                 level = request.png_level] {
              return io::EncodeImage(*rendered, output, like.get(), io::AvailableMemory(), colour, level);
            });
      }
    } catch (const io::FileError& e) {
      frame.failure = e.what();
    } catch (const RenderError& e) {
      // The effect answers an interrupted progress report with a failed render.
      if (InterruptRequested()) throw interrupted(f, index);
      frame.failure = e.what();
    } catch (const std::bad_alloc&) {
      frame.failure = kOutOfMemoryAdvice;
    }
    const std::uint64_t image_bytes = frame.image_bytes;
    const bool stops = !frame.failure.empty() && !keep_going;
    pending.push_back(std::move(frame));
    write_finished(stops ? 0 : EncodesInFlight(image_bytes));
  }
  write_finished(0);
  report.Finished(static_cast<long>(written.size()),
                  written.empty() ? std::string() : FramePath(request.output, written.front()),
                  written.empty() ? std::string() : FramePath(request.output, written.back()));
  log.Summary(frames.size(), SecondsSince(run_start));
  if (!log.failed().empty()) {
    throw RenderError(std::to_string(log.failed().size()) + " of " + std::to_string(frames.size()) +
                      " frames failed: " + FormatFrameSpec(log.failed()));
  }
}

}  // namespace vox::cli
