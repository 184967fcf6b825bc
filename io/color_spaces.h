// Colour spaces through OpenColorIO, as OpenImageIO exposes it.
//
// A file's pixels are in the space its tag (oiio:ColorSpace) names, or by its
// format's convention without one: linear for floating-point files, sRGB for
// integer ones. Without an OCIO config (--ocio, else $OCIO) the built-in
// spaces linear, sRGB and Rec709 are there. Colour within its alpha is
// converted unpremultiplied, then premultiplied again; light beyond its alpha
// is converted as the premultiplied values stand; alpha is left alone.
#pragma once

#include <memory>
#include <string>

#include <OpenImageIO/color.h>

#include "image/host_image.h"

namespace vox::io {

inline constexpr char kLinearSpace[] = "linear";
inline constexpr char kSrgbSpace[] = "sRGB";

class ColorSpaces {
 public:
  // An empty path takes $OCIO, or the built-in spaces without it. Throws
  // RequestError when the config cannot be read.
  explicit ColorSpaces(const std::string& config_path);
  ~ColorSpaces();
  ColorSpaces(const ColorSpaces&) = delete;
  ColorSpaces& operator=(const ColorSpaces&) = delete;

  // Throws RequestError naming the option and the spaces there are.
  void Check(const std::string& name, const std::string& option) const;

  // The image's colour from one space to another; integer channels are
  // rounded once, halves up, and held to their range. Throws FileError when
  // the config has no way between the two. Converted in strips of
  // `strip_rows` rows (0: a megabyte of floats each), side by side on the
  // threads ParallelRows has there; the result is the same for any strips
  // and threads.
  void Convert(image::HostImage& image, const std::string& from, const std::string& to,
               A_long strip_rows = 0) const;

 private:
  std::unique_ptr<OIIO::ColorConfig> config_;
};

// The space of a file's pixels: its tag, or the convention of its kind.
std::string StoredSpace(const std::string& tag, bool floating_point);

// Whether two names are one space, as tags spell them (case aside).
bool SameSpace(const std::string& a, const std::string& b);

}  // namespace vox::io
