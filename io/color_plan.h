// Where colour goes in a render: each layer from the space it is stored in
// into the working space, if there is one, and the result from there into the
// output's space.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "io/color_spaces.h"
#include "io/image_file.h"

namespace vox::io {

// The spaces asked for; empty: as each file says, the values as stored, the
// output file's convention (or the stored space without a working space).
struct ColourRequest {
  std::string input_space;
  std::string working_space;
  std::string output_space;
  std::string ocio;  // empty: $OCIO or the built-in spaces
};

class ColorPlan {
 public:
  // Reads the colour configuration only when a space or a config is named,
  // and checks every named space, each under its option's name. Throws
  // RequestError.
  explicit ColorPlan(const ColourRequest& request);

  // The space the effect sees a layer in.
  std::string RenderedIn(const ImageFile& file) const;
  // A layer just read, into the working space.
  void ToWorkingSpace(ImageFile& file) const;
  // The space of the output file `path` for a render of `like`: by default
  // its file's convention with a working space, else the space the values
  // are stored in. `half` as OutputColour has it.
  std::string OutputSpace(const std::string& path, const ImageFile& like, image::Depth depth,
                          std::optional<bool> half) const;
  // A rendered image from the space it was rendered in into `to`.
  void Convert(image::HostImage& image, const std::string& from, const std::string& to) const;

 private:
  std::string StoredIn(const ImageFile& file) const;

  ColourRequest request_;
  std::unique_ptr<ColorSpaces> spaces_;  // null when nothing asks for conversion
  // Layers are converted while an earlier frame's result is.
  mutable std::mutex converting_;
};

}  // namespace vox::io
