// Where colour goes in a render: the input from the space it is stored in
// into the working space, if there is one, and the result from there into the
// output's space. The drop layer is data, heights rather than light: only a
// drop space converts it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "io/color_spaces.h"
#include "io/image_file.h"

namespace vox::io {

// The spaces asked for; empty: as each file says, the values as stored, the
// output file's convention, the drop layer as stored.
struct ColourRequest {
  std::string input_space;
  std::string working_space;
  std::string output_space;
  std::string drop_space;
  std::string ocio;  // empty: $OCIO or the built-in spaces
};

class ColorPlan {
 public:
  // Reads the colour configuration when a space or a config is named or
  // $OCIO set, and checks every named space the way colour goes through it,
  // each under its option's name, keeping the config's own name for it (a
  // role's space for a role); otherwise at the first conversion an output's
  // convention takes. Throws RequestError.
  explicit ColorPlan(const ColourRequest& request);

  // The space the effect sees a layer in.
  std::string RenderedIn(const ImageFile& file) const;
  // An input just read, into the working space.
  void ToWorkingSpace(ImageFile& file) const;
  // A drop layer just read, into the drop space.
  void ToDropSpace(ImageFile& file) const;
  // Whether an input that shapes its own surface needs a copy as read for
  // it, because its colour is converted.
  bool ShapesFromACopy() const;
  // The space of the output file `path` for a render of `like`: by default
  // its file's convention, sRGB for integers and linear for floats. `half`
  // as OutputColour has it.
  std::string OutputSpace(const std::string& path, const ImageFile& like, image::Depth depth,
                          std::optional<bool> half) const;
  // A rendered image from the space it was rendered in into `to`.
  void Convert(image::HostImage& image, const std::string& from, const std::string& to) const;
  // Throws, for an input just read, the FileError the conversion of its
  // render into the output file `path` would throw, so that a frame whose
  // colour has no way there fails before it renders (a file tagged with a
  // space the config does not know).
  void CheckOutputColour(const std::string& path, const ImageFile& like,
                         std::optional<bool> half) const;

 private:
  std::string StoredIn(const ImageFile& file) const;
  // The spaces, read at the first need; under converting_.
  const ColorSpaces& Spaces() const;

  ColourRequest request_;
  mutable std::unique_ptr<ColorSpaces> spaces_;  // null until a conversion needs it
  // Layers are converted while an earlier frame's result is.
  mutable std::mutex converting_;
  // The ways CheckOutputColour found, so that a later frame's read does not
  // wait for an earlier frame's conversion to check the same way again.
  mutable std::set<std::pair<std::string, std::string>> checked_;
  mutable std::mutex checking_;
};

}  // namespace vox::io
