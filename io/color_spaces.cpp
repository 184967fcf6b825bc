// Colour conversion of host images through OpenImageIO's ColorConfig.
#include "io/color_spaces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <strings.h>
#include <type_traits>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include "io/file_errors.h"
#include "text/printable.h"

namespace vox::io {
namespace {

std::string FirstLine(std::string text) {
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text;
}

// Channels as fractions of full intensity, and back.
template <typename Channel>
float Fraction(Channel c, double full) {
  return static_cast<float>(static_cast<double>(c) / full);
}

template <typename Channel>
Channel FromFraction(float v, double full) {
  if constexpr (std::is_floating_point_v<Channel>) {
    return v;
  } else {
    const double clamped = std::clamp(static_cast<double>(v), 0.0, 1.0);
    return static_cast<Channel>(std::floor(clamped * full + 0.5));
  }
}

// Calls visit(pixel) for every pixel, whatever the depth.
template <typename Visit>
void ForEachPixel(image::HostImage& image, Visit visit) {
  for (A_long y = 0; y < image.height(); ++y) {
    for (A_long x = 0; x < image.width(); ++x) {
      switch (image.depth()) {
        case image::Depth::k8:
          visit(image.At8(x, y), 255.0);
          break;
        case image::Depth::k16:
          visit(image.At16(x, y), 32768.0);
          break;
        case image::Depth::kFloat:
          visit(image.AtFloat(x, y), 1.0);
          break;
      }
    }
  }
}

}  // namespace

ColorSpaces::ColorSpaces(const std::string& config_path) {
  const char* environment = std::getenv("OCIO");
  const std::string path =
      config_path.empty() && environment != nullptr ? environment : config_path;
  config_ = std::make_unique<OIIO::ColorConfig>(path);
  // Without any path the built-in spaces stand, though a missing file is
  // reported; only a named file that fails is an error.
  if (config_->has_error() && !path.empty()) {
    throw RequestError((config_path.empty() ? "$OCIO " : "--ocio ") + path + ": " +
                       FirstLine(config_->geterror()));
  }
  config_->geterror();
}

ColorSpaces::~ColorSpaces() = default;

void ColorSpaces::Check(const std::string& name, const std::string& option) const {
  const std::vector<std::string> names = config_->getColorSpaceNames();
  for (const std::string& known : names) {
    if (SameSpace(known, name)) return;
  }
  if (config_->getColorSpaceNameByRole(name) != nullptr) return;
  // Each space once: a config's aliases of a space listed already, and
  // spellings in other case, left out.
  std::vector<std::string> listed;
  for (const std::string& known : names) {
    const bool again = std::any_of(listed.begin(), listed.end(), [&](const std::string& earlier) {
      const std::vector<std::string> aliases = config_->getAliases(earlier);
      return SameSpace(earlier, known) ||
             std::any_of(aliases.begin(), aliases.end(),
                         [&](const std::string& alias) { return SameSpace(alias, known); });
    });
    if (!again) listed.push_back(known);
  }
  std::string list;
  for (const std::string& known : listed) list += (list.empty() ? "" : ", ") + known;
  throw RequestError(option + " " + text::Quoted(name) + ": no such colour space; there are " +
                     list);
}

void ColorSpaces::Convert(image::HostImage& image, const std::string& from,
                          const std::string& to) const {
  if (SameSpace(from, to)) return;
  // The built-in spaces know their way to and from linear only.
  std::vector<OIIO::ColorProcessorHandle> steps;
  if (auto direct = config_->createColorProcessor(from, to)) {
    steps.push_back(direct);
  } else {
    auto in = config_->createColorProcessor(from, kLinearSpace);
    auto out = config_->createColorProcessor(kLinearSpace, to);
    if (!in || !out) {
      throw FileError("cannot convert colour from " + text::Quoted(from) + " to " +
                      text::Quoted(to) + ": the colour configuration has no way between them");
    }
    steps = {in, out};
  }

  std::vector<float> rgba;
  rgba.reserve(static_cast<std::size_t>(image.width()) * image.height() * 4);
  ForEachPixel(image, [&](const auto& p, double full) {
    rgba.insert(rgba.end(), {Fraction(p.red, full), Fraction(p.green, full), Fraction(p.blue, full),
                             Fraction(p.alpha, full)});
  });
  // Colour is converted unpremultiplied only where that is a colour the
  // space's curve is made for: within the pixel's alpha. Beyond it (light
  // brighter than its coverage, as at a lit surface's soft edge, or HDR values
  // under partial alpha) dividing by a small alpha would expand into values
  // the picture never held, so the premultiplied light is converted as it
  // stands. Opaque pixels are converted the same either way.
  std::vector<bool> divided(rgba.size() / 4);
  for (std::size_t i = 0; i < divided.size(); ++i) {
    float* p = &rgba[i * 4];
    const float alpha = p[3];
    divided[i] = alpha > 0 && alpha < 1 && p[0] <= alpha && p[1] <= alpha && p[2] <= alpha;
    if (divided[i]) {
      for (int c = 0; c < 3; ++c) p[c] /= alpha;
    }
  }
  OIIO::ImageSpec image_spec(image.width(), image.height(), 4, OIIO::TypeDesc::FLOAT);
  image_spec.alpha_channel = 3;
  OIIO::ImageBuf buffer(image_spec, rgba.data());
  for (const OIIO::ColorProcessorHandle& step : steps) {
    if (!OIIO::ImageBufAlgo::colorconvert(buffer, buffer, step.get(), false)) {
      throw FileError("cannot convert colour from " + text::Quoted(from) + " to " +
                      text::Quoted(to) + ": " + FirstLine(buffer.geterror()));
    }
  }
  for (std::size_t i = 0; i < divided.size(); ++i) {
    float* p = &rgba[i * 4];
    if (divided[i]) {
      for (int c = 0; c < 3; ++c) p[c] *= p[3];
    }
  }
  const float* v = rgba.data();
  ForEachPixel(image, [&](auto& p, double full) {
    using Channel = decltype(p.red);
    p.red = FromFraction<Channel>(v[0], full);
    p.green = FromFraction<Channel>(v[1], full);
    p.blue = FromFraction<Channel>(v[2], full);
    v += 4;
  });
}

std::string StoredSpace(const std::string& tag, bool floating_point) {
  if (!tag.empty()) return tag;
  return floating_point ? kLinearSpace : kSrgbSpace;
}

bool SameSpace(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace vox::io
