/*
 * Refuses a render request that cannot work before any frame is read, by throwing at the first
 * rule it breaks. CheckRequest looks at the options alone; the other functions expand the paths of
 * the listed frames and compare them with each other or with the disk. RunRender calls
 * CheckRequest first, so the later checks can rely on its frame pattern rules.
 */
#include "cli/request_checks.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/errors.h"
#include "cli/host_time.h"
#include "io/image_writer.h"
#include "io/same_file.h"

namespace vox::cli {

void CheckRequest(const RenderRequest& request) {
  const bool input_pattern = HasFramePattern(request.input);
  const bool drop_pattern = !request.drop.empty() && HasFramePattern(request.drop);
  const bool output_pattern = HasFramePattern(request.output);
  // Comes first because the next check divides by fps.
  if (request.fps <= 0) throw UsageError("--fps must be above 0");
  const std::string last_time = " (" + std::to_string(kLatestSeconds) + " s)";
  // The length of one frame must fit too: at 0.01 fps it is 100 s.
  if (!FitsHostTime(1.0 / request.fps)) {
    throw UsageError("--fps " + FormatNumber(request.fps) +
                     ": one frame lasts longer than the host's last time" + last_time);
  }
  if (!FitsHostTime(request.seconds)) {
    throw UsageError("--time " + FormatNumber(request.seconds) + " is past the host's last time" +
                     last_time);
  }
  // Normals have signs and an ST map needs the precision of floats: only
  // OpenEXR holds them beside the picture here.
  if (request.passes.any() && !io::KeepsOtherChannels(request.output)) {
    throw UsageError("--pass writes float layers into an OpenEXR file: end the output in .exr");
  }
  // An unset depth also compares unequal to kFloat, so half needs the float depth asked for
  // explicitly, even for a float input.
  if (request.half && request.depth != image::Depth::kFloat) {
    throw UsageError("--depth half is a float render");
  }
  if (request.frames) {
    // A list of one frame may go to a plain file name, as nothing else would replace it.
    if (!output_pattern && request.frames->size() > 1) {
      throw UsageError(
          "OUTPUT needs a frame pattern such as out.####.png to render several frames");
    }
    // The list is in render order, so its last entry need not be the latest frame.
    const long latest = *std::max_element(request.frames->begin(), request.frames->end());
    const double latest_seconds = FrameSeconds(static_cast<double>(latest), request.fps);
    if (!FitsHostTime(latest_seconds)) {
      throw UsageError("--frames: frame " + std::to_string(latest) + " is at " +
                       FormatNumber(latest_seconds) + " s at " + FormatNumber(request.fps) +
                       " fps, past the host's last time" + last_time);
    }
  } else if (input_pattern || drop_pattern || output_pattern) {
    throw UsageError(
        "a file name holds a frame pattern ('#', '@' or %d); give --frames LIST, or "
        "write %#, %@ or %% for a literal '#', '@' or '%'");
  }
}

void CheckOutputsAreNotSources(const RenderRequest& request, const std::vector<long>& frames) {
  std::vector<std::string> sources;
  std::vector<std::string> outputs;
  for (const long f : frames) {
    sources.push_back(FramePath(request.input, f));
    // Without a drop file, DropPath gives nothing or the input's path, which is already listed.
    if (!request.drop.empty()) sources.push_back(DropPath(request, f));
    outputs.push_back(OutputPath(request, f));
  }
  // All frames are compared together, since one frame's output could be another frame's input.
  io::RefuseOverwritingSources(sources, outputs);
}

void CheckFramesWriteTheirOwnFiles(const RenderRequest& request, const std::vector<long>& frames) {
  if (frames.size() < 2) return;
  std::vector<std::string> outputs;
  outputs.reserve(frames.size());
  for (const long f : frames) outputs.push_back(OutputPath(request, f));
  io::RefuseSharedOutputs(outputs);
}

void RefuseExisting(const RenderRequest& request, const std::vector<long>& frames) {
  for (const long f : frames) {
    const std::string path = OutputPath(request, f);
    // With the error code, a failed query does not throw and counts as no existing file.
    if (std::error_code error; std::filesystem::exists(path, error)) {
      throw RenderError(path + " exists and -n/--no-overwrite keeps it; nothing was rendered");
    }
  }
}

}  // namespace vox::cli
