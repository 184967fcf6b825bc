// The preview's renders: the layers of the frame on screen kept between
// renders, each render made as `render` makes it and given as its file's pixels.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/frame_layers.h"
#include "cli/preview_pixels.h"
#include "cli/render_request.h"
#include "scene/composition_file.h"

namespace vox::cli {

// Where a preview render's time went, in milliseconds.
struct PreviewTimings {
  double read = 0;    // the layers, from the cache or their files
  double render = 0;  // the effect, through the software host
  double encode = 0;  // colour conversion and the page's pixels
};

class PreviewRenderer {
 public:
  // Loads the composition, if any, and reads the first frame's size.
  explicit PreviewRenderer(const RenderRequest& started_with);

  long full_width() const { return full_width_; }
  long full_height() const { return full_height_; }

  // The pixels of the file `request` writes for its one frame. A render
  // ends with RenderError as soon as `cancelled` answers true.
  PreviewPixels Render(const RenderRequest& request, const std::function<bool()>& cancelled,
                       PreviewTimings& timings);

  // The input (or the drop layer, or the input where there is none) as the
  // effect receives it, as the pixels of a PNG file of it.
  PreviewPixels Layer(const RenderRequest& request, bool drop);

 private:
  FrameLayers Read(const RenderRequest& request, const io::ColorPlan& plan);

  std::optional<scene::Scene> scene_;
  long full_width_ = 0;
  long full_height_ = 0;
  // The last files read at each of the last two sizes (by downsample), the
  // newest first, so that switching between fit and 1:1 reads nothing again.
  struct SizedCaches {
    std::pair<int, int> downsample{0, 0};  // none yet
    std::unique_ptr<ImageCache> inputs = std::make_unique<ImageCache>();
    std::unique_ptr<ImageCache> drops = std::make_unique<ImageCache>();
  };
  std::mutex mutex_;
  std::array<SizedCaches, 2> sizes_;
};

}  // namespace vox::cli
