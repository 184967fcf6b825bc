// Colour conversion of host images through OpenImageIO's ColorConfig.
#include "io/color_spaces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <exception>
#include <memory>
#include <mutex>
#include <strings.h>
#include <type_traits>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include "image/parallel_rows.h"
#include "io/color_config_files.h"
#include "io/file_errors.h"
#include "text/printable.h"

namespace vox::io {
namespace {

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& listed) { return SameSpace(listed, name); });
}

// Channels as fractions of full intensity, and back. Integer channels are
// looked up, in a table of every value that holds what the division gives.
template <typename Channel>
class Fractions {
 public:
  explicit Fractions(double full) : full_(full) {
    if constexpr (!std::is_floating_point_v<Channel>) {
      table_.resize(std::size_t{std::numeric_limits<Channel>::max()} + 1);
      for (std::size_t c = 0; c < table_.size(); ++c) table_[c] = Divided(static_cast<double>(c));
    }
  }

  float operator()(Channel c) const {
    if constexpr (std::is_floating_point_v<Channel>) {
      return Divided(static_cast<double>(c));
    } else {
      return table_[c];
    }
  }

 private:
  float Divided(double c) const { return static_cast<float>(c / full_); }

  double full_;
  std::vector<float> table_;
};

template <typename Channel>
Channel FromFraction(float v, double full) {
  if constexpr (std::is_floating_point_v<Channel>) {
    return v;
  } else {
    // NaN, which has no nearest, is 0.
    if (!(v > 0.0f)) return 0;
    const double clamped = std::min(static_cast<double>(v), 1.0);
    // Rounded halves up: truncation is the floor of these positive values.
    return static_cast<Channel>(clamped * full + 0.5);
  }
}

// A strip's floats: enough rows that the library's call costs little beside
// them, few enough that the strips of every thread are a small part of a
// frame, which the memory budget leaves out.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;

A_long StripRows(A_long width) {
  const std::size_t row_bytes =
      static_cast<std::size_t>(std::max<A_long>(width, 1)) * 4 * sizeof(float);
  return static_cast<A_long>(std::max<std::size_t>(1, kStripBytes / row_bytes));
}

PF_Pixel* RowOf(image::HostImage& image, A_long y, PF_Pixel*) {
  return &image.At8(0, y);
}
PF_Pixel16* RowOf(image::HostImage& image, A_long y, PF_Pixel16*) {
  return &image.At16(0, y);
}
PF_PixelFloat* RowOf(image::HostImage& image, A_long y, PF_PixelFloat*) {
  return &image.AtFloat(0, y);
}

// Rows begin..end-1 through every step, as floats of their own. Each pixel
// comes out the same whatever strip it is converted in.
template <typename Pixel>
void ConvertStrip(image::HostImage& image, A_long begin, A_long end, double full,
                  const Fractions<decltype(Pixel::red)>& fraction,
                  const std::vector<OIIO::ColorProcessorHandle>& steps, const std::string& from,
                  const std::string& to) {
  const A_long width = image.width();
  const std::size_t pixels =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(end - begin);
  const std::unique_ptr<float[]> rgba(new float[pixels * 4]);
  // Colour is converted unpremultiplied only where that is a colour the
  // space's curve is made for: within the pixel's alpha. Beyond it (light
  // brighter than its coverage, as at a lit surface's soft edge, or HDR values
  // under partial alpha) dividing by a small alpha would expand into values
  // the picture never held, so the premultiplied light is converted as it
  // stands. Opaque pixels are converted the same either way.
  const std::unique_ptr<bool[]> divided(new bool[pixels]);
  // The library's curves answer NaN with numbers (sRGB's with 1): a NaN stays
  // NaN, so that an integer output makes it 0 as it does unconverted.
  const std::unique_ptr<std::uint8_t[]> nans(new std::uint8_t[pixels]);
  for (A_long y = begin; y < end; ++y) {
    const Pixel* row = RowOf(image, y, static_cast<Pixel*>(nullptr));
    for (A_long x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y - begin) * width + x;
      float* p = &rgba[i * 4];
      p[0] = fraction(row[x].red);
      p[1] = fraction(row[x].green);
      p[2] = fraction(row[x].blue);
      p[3] = fraction(row[x].alpha);
      nans[i] = 0;
      for (int c = 0; c < 3; ++c) {
        if (std::isnan(p[c])) nans[i] = static_cast<std::uint8_t>(nans[i] | 1 << c);
      }
      const float alpha = p[3];
      divided[i] = alpha > 0 && alpha < 1 && p[0] <= alpha && p[1] <= alpha && p[2] <= alpha;
      if (divided[i]) {
        for (int c = 0; c < 3; ++c) p[c] /= alpha;
      }
    }
  }
  OIIO::ImageSpec image_spec(width, end - begin, 4, OIIO::TypeDesc::FLOAT);
  image_spec.alpha_channel = 3;
  OIIO::ImageBuf buffer(image_spec, rgba.get());
  for (const OIIO::ColorProcessorHandle& step : steps) {
    // One thread: the strips are what run side by side.
    if (!OIIO::ImageBufAlgo::colorconvert(buffer, buffer, step.get(), false, {}, 1)) {
      throw FileError("cannot convert colour from " + text::Quoted(from) + " to " +
                      text::Quoted(to) + ": " + OneLine(buffer.geterror()));
    }
  }
  using Channel = decltype(Pixel::red);
  for (A_long y = begin; y < end; ++y) {
    Pixel* row = RowOf(image, y, static_cast<Pixel*>(nullptr));
    for (A_long x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y - begin) * width + x;
      float* p = &rgba[i * 4];
      if (divided[i]) {
        for (int c = 0; c < 3; ++c) p[c] *= p[3];
      }
      for (int c = 0; c < 3; ++c) {
        if ((nans[i] >> c & 1) != 0) p[c] = std::numeric_limits<float>::quiet_NaN();
      }
      row[x].red = FromFraction<Channel>(p[0], full);
      row[x].green = FromFraction<Channel>(p[1], full);
      row[x].blue = FromFraction<Channel>(p[2], full);
    }
  }
}

template <typename Pixel>
void ConvertStrips(image::HostImage& image, A_long strip_rows, double full,
                   const std::vector<OIIO::ColorProcessorHandle>& steps, const std::string& from,
                   const std::string& to) {
  const A_long strips = (image.height() + strip_rows - 1) / strip_rows;
  const Fractions<decltype(Pixel::red)> fraction(full);
  std::exception_ptr failure;
  std::mutex failing;
  image::ParallelRows(0, strips, 0, [&](A_long strip) {
    const A_long begin = strip * strip_rows;
    try {
      ConvertStrip<Pixel>(image, begin, std::min(begin + strip_rows, image.height()), full,
                          fraction, steps, from, to);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failing);
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

ColorSpaces::ColorSpaces(const std::string& config_path) {
  const char* environment = std::getenv("OCIO");
  const std::string path =
      config_path.empty() && environment != nullptr ? environment : config_path;
  const std::string option = config_path.empty() ? "$OCIO" : "--ocio";
  if (!path.empty()) CheckColorConfig(path, option);
  config_ = std::make_unique<OIIO::ColorConfig>(path);
  // Without any path the built-in spaces stand, though a missing file is
  // reported; only a named file that fails is an error.
  if (config_->has_error() && !path.empty()) {
    throw RequestError(option + " " + path + ": " + OneLine(config_->geterror()));
  }
  config_->geterror();
}

ColorSpaces::~ColorSpaces() = default;

std::string ColorSpaces::SpaceOf(const std::string& name) const {
  const std::vector<std::string> names = config_->getColorSpaceNames();
  for (const std::string& known : names) {
    if (SameSpace(known, name)) return known;
  }
  for (const std::string& known : names) {
    if (Listed(config_->getAliases(known), name)) return known;
  }
  const char* role = config_->getColorSpaceNameByRole(name);
  return role != nullptr ? role : name;
}

std::vector<OIIO::ColorProcessorHandle> ColorSpaces::Steps(const std::string& from,
                                                           const std::string& to,
                                                           std::string& cause) const {
  config_->geterror();
  if (auto direct = config_->createColorProcessor(from, to)) return {direct};
  // Each attempt starts with no error: the first says why.
  cause = OneLine(config_->geterror());
  // The built-in spaces know their way to and from linear only.
  auto in = config_->createColorProcessor(from, kLinearSpace);
  auto out = config_->createColorProcessor(kLinearSpace, to);
  config_->geterror();
  if (!in || !out) return {};
  cause.clear();
  return {in, out};
}

std::string ColorSpaces::Resolve(const std::string& name, const std::string& option,
                                 Use use) const {
  const std::string space = SpaceOf(name);
  const std::vector<std::string> names = config_->getColorSpaceNames();
  if (std::none_of(names.begin(), names.end(),
                   [&](const std::string& known) { return known == space; })) {
    throw RequestError(option + " " + text::Quoted(name) + ": no such colour space; there are " +
                       KnownSpaces(use));
  }
  if (std::string cause; !Converts(space, use, cause)) {
    const char* way = use == Use::kInto ? "into" : use == Use::kFrom ? "out of" : "into and out of";
    throw RequestError(option + " " + text::Quoted(name) + ": " +
                       (cause.empty() ? std::string("the colour configuration converts nothing ") +
                                            way + " it; there are " + KnownSpaces(use)
                                      : cause));
  }
  return space;
}

// Through the config's linear space, or its first where it has none.
bool ColorSpaces::Converts(const std::string& space, Use use, std::string& cause) const {
  const std::vector<std::string> names = config_->getColorSpaceNames();
  std::string linear = SpaceOf(kLinearSpace);
  if (std::find(names.begin(), names.end(), linear) == names.end() && !names.empty()) {
    linear = names.front();
  }
  if (SameSpace(space, linear)) return true;
  return (use == Use::kInto || !Steps(space, linear, cause).empty()) &&
         (use == Use::kFrom || !Steps(linear, space, cause).empty());
}

// Each space once that converts as `use` says, the config's aliases of it
// (and spellings in other case) with it: "lin (also: scene_linear), sRGB".
std::string ColorSpaces::KnownSpaces(Use use) const {
  std::vector<std::string> seen;
  std::string list;
  for (const std::string& known : config_->getColorSpaceNames()) {
    if (std::string ignored; Listed(seen, known) || !Converts(known, use, ignored)) continue;
    seen.push_back(known);
    std::string also;
    for (const std::string& alias : config_->getAliases(known)) {
      if (Listed(seen, alias)) continue;
      seen.push_back(alias);
      also += (also.empty() ? "" : ", ") + alias;
    }
    list += (list.empty() ? "" : ", ") + known + (also.empty() ? "" : " (also: " + also + ")");
  }
  return list;
}

std::vector<OIIO::ColorProcessorHandle> ColorSpaces::Way(const std::string& from_name,
                                                         const std::string& to_name) const {
  const std::string from = SpaceOf(from_name);
  const std::string to = SpaceOf(to_name);
  if (SameSpace(from, to)) return {};
  std::string cause;
  std::vector<OIIO::ColorProcessorHandle> steps = Steps(from, to, cause);
  if (steps.empty()) {
    throw FileError("cannot convert colour from " + text::Quoted(from_name) + " to " +
                    text::Quoted(to_name) + ": " +
                    (cause.empty() ? "the colour configuration has no way between them" : cause));
  }
  return steps;
}

void ColorSpaces::CheckWay(const std::string& from, const std::string& to) const {
  Way(from, to);
}

void ColorSpaces::Convert(image::HostImage& image, const std::string& from_name,
                          const std::string& to_name, A_long strip_rows) const {
  const std::vector<OIIO::ColorProcessorHandle> steps = Way(from_name, to_name);
  if (steps.empty()) return;

  if (image.height() == 0) return;
  const A_long rows = strip_rows > 0 ? strip_rows : StripRows(image.width());
  switch (image.depth()) {
    case image::Depth::k8:
      ConvertStrips<PF_Pixel>(image, rows, 255.0, steps, from_name, to_name);
      break;
    case image::Depth::k16:
      ConvertStrips<PF_Pixel16>(image, rows, 32768.0, steps, from_name, to_name);
      break;
    case image::Depth::kFloat:
      ConvertStrips<PF_PixelFloat>(image, rows, 1.0, steps, from_name, to_name);
      break;
  }
}

std::string StoredSpace(const std::string& tag, bool floating_point) {
  if (!tag.empty()) return tag;
  return floating_point ? kLinearSpace : kSrgbSpace;
}

bool SameSpace(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace vox::io
