// Generates the bundled example images and the side-by-side sheets shown in
// the README; deterministic, so the committed files can be remade exactly.
//
//   vox_make_examples images DIR            DIR/input.png and DIR/drop.png
//   vox_make_examples ramp OUT              a drop layer rising from black at the left
//                                           to white at the right
//   vox_make_examples sheet OUT IMAGE...    the images side by side, 8 px apart
//   vox_make_examples passes OUT EXR        the passes of `render --pass-only` so, as
//                                           pictures: normals as 0.5 + 0.5 n, the ST map's
//                                           s and t in red and green, the height as grey
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "io/image_reader.h"
#include "io/image_writer.h"

namespace {

using vox::image::Depth;
using vox::image::HostImage;

constexpr A_long kWidth = 320;
constexpr A_long kHeight = 240;

A_u_char Byte(double value) {
  return static_cast<A_u_char>(std::clamp(value, 0.0, 255.0) + 0.5);
}

// A tiled picture with straight lines and colour, so refraction shows.
HostImage Input() {
  HostImage image(kWidth, kHeight, Depth::k8);
  image.Fill([](A_long x, A_long y) {
    const bool check = ((x / 20) + (y / 20)) % 2 == 0;
    const double u = static_cast<double>(x) / kWidth;
    const double v = static_cast<double>(y) / kHeight;
    const double shade = check ? 1.0 : 0.55;
    const bool line = x % 40 == 0 || y % 40 == 0;
    if (line) return PF_Pixel{255, 250, 250, 240};
    return PF_Pixel{255, Byte(shade * (60 + 180 * u)), Byte(shade * (90 + 120 * v)),
                    Byte(shade * (200 - 120 * u))};
  });
  return image;
}

// Round drops and a ripple: the brightness becomes the surface's height.
HostImage Drop() {
  struct Blob {
    double x, y, radius, height;
  };
  const Blob blobs[] = {{90, 80, 38, 1.0},
                        {230, 70, 26, 0.8},
                        {200, 170, 48, 1.0},
                        {70, 185, 22, 0.7},
                        {150, 120, 16, 0.6}};
  HostImage image(kWidth, kHeight, Depth::k8);
  image.Fill([&](A_long x, A_long y) {
    double h = 0;
    for (const Blob& b : blobs) {
      const double d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.radius * b.radius);
      h += b.height * std::exp(-d2 * 1.5);
    }
    // A shallow pool everywhere, above the default cut-away, with rings on it.
    const double r = std::hypot(x - 160.0, y - 120.0);
    h = 0.4 + 0.55 * h + 0.12 * std::cos(r / 7.0) * std::exp(-r / 160.0);
    const A_u_char g = Byte(h * 230.0);
    return PF_Pixel{255, g, g, g};
  });
  return image;
}

// Every height from 0 to full intensity once, left to right, so that renders
// at several cut-away levels show which heights stay liquid.
HostImage Ramp() {
  HostImage image(kWidth, kHeight, Depth::k8);
  image.Fill([](A_long x, A_long) {
    const A_u_char g = Byte(255.0 * static_cast<double>(x) / (kWidth - 1));
    return PF_Pixel{255, g, g, g};
  });
  return image;
}

std::vector<HostImage> ReadPictures(const std::vector<std::string>& paths) {
  std::vector<HostImage> images;
  for (const std::string& path : paths) {
    vox::io::ReadOptions eight_bit;
    eight_bit.depth = Depth::k8;
    images.push_back(vox::io::ReadImage(path, eight_bit).pixels);
  }
  return images;
}

// The three passes of a file `render --pass normals,st,height --pass-only`
// wrote, as 8-bit pictures; the height from 0 to its largest value.
std::vector<HostImage> PassPictures(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  const OIIO::ImageSpec& image_spec = in->spec();
  std::vector<float> values(static_cast<std::size_t>(image_spec.width) * image_spec.height *
                            image_spec.nchannels);
  if (!in->read_image(0, 0, 0, image_spec.nchannels, OIIO::TypeDesc::FLOAT, values.data())) {
    throw std::runtime_error("cannot read " + path);
  }
  const auto index = [&](const char* name) {
    const int c = image_spec.channelindex(name);
    if (c < 0) throw std::runtime_error(path + " has no channel " + name);
    return c;
  };
  const int nx = index("N.X"), ny = index("N.Y"), nz = index("N.Z");
  const int s = index("ST.X"), t = index("ST.Y"), h = index("height.H");
  const auto at = [&](A_long x, A_long y, int c) {
    return static_cast<double>(
        values[(static_cast<std::size_t>(y) * image_spec.width + x) * image_spec.nchannels + c]);
  };
  double top = 0.0;
  for (A_long y = 0; y < image_spec.height; ++y) {
    for (A_long x = 0; x < image_spec.width; ++x) top = std::max(top, at(x, y, h));
  }
  std::vector<HostImage> pictures;
  const auto picture = [&](auto pixel) {
    HostImage image(image_spec.width, image_spec.height, Depth::k8);
    image.Fill(pixel);
    pictures.push_back(std::move(image));
  };
  const auto half = [](double n) { return Byte((0.5 + 0.5 * n) * 255.0); };
  picture([&](A_long x, A_long y) {
    return PF_Pixel{255, half(at(x, y, nx)), half(at(x, y, ny)), half(at(x, y, nz))};
  });
  picture([&](A_long x, A_long y) {
    return PF_Pixel{255, Byte(at(x, y, s) * 255.0), Byte(at(x, y, t) * 255.0), 0};
  });
  picture([&](A_long x, A_long y) {
    const A_u_char g = Byte(top > 0.0 ? at(x, y, h) / top * 255.0 : 0.0);
    return PF_Pixel{255, g, g, g};
  });
  return pictures;
}

HostImage Sheet(const std::vector<HostImage>& images) {
  constexpr A_long kGap = 8;
  A_long width = kGap;
  A_long height = 0;
  for (const HostImage& image : images) {
    width += image.width() + kGap;
    height = std::max(height, image.height());
  }
  HostImage sheet(width, height + 2 * kGap, Depth::k8);
  sheet.Fill(PF_Pixel{255, 32, 32, 36});
  A_long left = kGap;
  for (const HostImage& image : images) {
    for (A_long y = 0; y < image.height(); ++y) {
      for (A_long x = 0; x < image.width(); ++x) {
        // Over the sheet's grey, so transparent parts of a result show as such.
        const PF_Pixel p = image.At8(x, y);
        PF_Pixel& d = sheet.At8(left + x, kGap + y);
        const int keep = 255 - p.alpha;
        d = {255, static_cast<A_u_char>(p.red + (d.red * keep + 127) / 255),
             static_cast<A_u_char>(p.green + (d.green * keep + 127) / 255),
             static_cast<A_u_char>(p.blue + (d.blue * keep + 127) / 255)};
      }
    }
    left += image.width() + kGap;
  }
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "images") {
      vox::io::WriteImage(Input(), args[1] + "/input.png");
      vox::io::WriteImage(Drop(), args[1] + "/drop.png");
      return 0;
    }
    if (args.size() == 2 && args[0] == "ramp") {
      vox::io::WriteImage(Ramp(), args[1]);
      return 0;
    }
    if (args.size() >= 3 && args[0] == "sheet") {
      vox::io::WriteImage(Sheet(ReadPictures({args.begin() + 2, args.end()})), args[1]);
      return 0;
    }
    if (args.size() == 3 && args[0] == "passes") {
      vox::io::WriteImage(Sheet(PassPictures(args[2])), args[1]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vox_make_examples: %s\n", e.what());
    return 1;
  }
  std::fputs(
      "usage: vox_make_examples images DIR | ramp OUT | sheet OUT IMAGE... | passes OUT EXR\n",
      stderr);
  return 2;
}
