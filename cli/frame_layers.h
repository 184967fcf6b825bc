// A frame's layers read from their files, a still read once for a whole
// sequence.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "io/color_plan.h"
#include "io/image_file.h"
#include "io/image_reader.h"
#include "io/image_writer.h"

namespace vox::cli {

// Keeps the last file read, for sequences whose input or drop layer is a
// still; frames still rendering or encoding hold on to their own. Frames are
// read side by side, each after the first is read.
class ImageCache {
 public:
  ImageCache() = default;
  // keeps false: for files that no later read asks for again, which are then
  // held by their frame alone.
  explicit ImageCache(bool keeps) : keeps_(keeps) {}

  bool keeps() const { return keeps_; }
  std::shared_ptr<io::ImageFile> Find(const std::string& path) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return path == path_ ? image_ : nullptr;
  }
  std::shared_ptr<io::ImageFile> Keep(const std::string& path, io::ImageFile image) {
    auto kept = std::make_shared<io::ImageFile>(std::move(image));
    if (!keeps_) return kept;
    const std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    image_ = kept;
    return kept;
  }

 private:
  bool keeps_ = true;
  mutable std::mutex mutex_;
  std::string path_;
  std::shared_ptr<io::ImageFile> image_;
};

struct FrameLayers {
  std::shared_ptr<io::ImageFile> input;
  std::shared_ptr<io::ImageFile> drop;  // null: the input
  // The drop layer is this frame's own copy of its input as read: nothing
  // needs its pixels once the effect has taken its heights.
  bool drop_is_own_copy = false;
};

// Runs the colour conversions of the layers just read, on the processors it
// lends them.
using ConversionRun = std::function<void(const std::function<void()>& convert)>;

// Reads a frame's input and drop layer side by side, the input into the
// working space and the drop layer into the drop space, after checking that both, and the output,
// fit in memory. Throws io::FileError. Without `converting` the conversions
// run on the caller's threads.
FrameLayers ReadLayers(const std::string& input_path, const std::string& drop_path,
                       const std::string& drop_layer, const io::ReadOptions& options,
                       const io::ColorPlan& plan, ImageCache& inputs, ImageCache& drops,
                       const ConversionRun& converting = nullptr);

// A finished render of the frame is on disk: the file reads whole, at the
// size, with the channels and their types, that the render would write with
// `colour` and `passes` (only their names count). A torn or foreign file is
// rendered again.
bool OutputIsComplete(const std::string& path, const std::string& input,
                      const io::ReadOptions& options, const io::OutputColour& colour,
                      const io::FloatLayers* passes);

}  // namespace vox::cli
