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
#include <vector>

#include <OpenImageIO/color.h>

#include "image/host_image.h"

namespace vox::io {

inline constexpr char kLinearSpace[] = "linear";
inline constexpr char kSrgbSpace[] = "sRGB";

class ColorSpaces {
 public:
  // An empty path takes $OCIO, or the built-in spaces without it. Throws
  // RequestError when the config or a file it names cannot be read, as
  // CheckColorConfig says.
  explicit ColorSpaces(const std::string& config_path);
  ~ColorSpaces();
  ColorSpaces(const ColorSpaces&) = delete;
  ColorSpaces& operator=(const ColorSpaces&) = delete;

  // Which way colour goes through a space a request names.
  enum class Use { kFrom, kInto, kBoth };
  // The config's own name of the space or role `name`, once colour was seen
  // to convert that way between it and the config's linear space. Throws
  // RequestError naming the option and either the library's cause (a table
  // that is missing or malformed) or the spaces there are.
  std::string Resolve(const std::string& name, const std::string& option, Use use) const;

  // The image's colour from one space to another; integer channels are
  // rounded once, halves up, and held to their range. Throws FileError when
  // the config has no way between the two, with the library's cause.
  // Converted in strips of `strip_rows` rows (0: a megabyte of floats each),
  // side by side on the threads ParallelRows has there; the result is the
  // same for any strips and threads.
  void Convert(image::HostImage& image, const std::string& from, const std::string& to,
               A_long strip_rows = 0) const;
  // Throws the FileError Convert would throw, without converting.
  void CheckWay(const std::string& from, const std::string& to) const;

 private:
  // The space `name` stands for: itself, the space it is an alias of, or the
  // space of the role it names.
  std::string SpaceOf(const std::string& name) const;
  // The processors from one space to the other; none where the config has no
  // way, with the library's cause where it gives one.
  std::vector<OIIO::ColorProcessorHandle> Steps(const std::string& from, const std::string& to,
                                                std::string& cause) const;
  // Whether colour goes from `space` to the config's linear space, or back, as `use` says.
  bool Converts(const std::string& space, Use use, std::string& cause) const;
  // The steps from one space or role to another; none when they are one.
  // Throws FileError with the library's cause when there is no way.
  std::vector<OIIO::ColorProcessorHandle> Way(const std::string& from_name,
                                              const std::string& to_name) const;
  std::string KnownSpaces(Use use) const;

  std::unique_ptr<OIIO::ColorConfig> config_;
};

// The space of a file's pixels: its tag, or the convention of its kind.
std::string StoredSpace(const std::string& tag, bool floating_point);

// Whether two names are one space, as tags spell them (case aside).
bool SameSpace(const std::string& a, const std::string& b);

}  // namespace vox::io
