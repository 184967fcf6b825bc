// Colour conversion: integer channels on the nearest step, and the same
// pixels whatever strips and threads a frame is converted in.
#include "io/color_spaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image/parallel_rows.h"
#include "io/file_errors.h"

namespace vox::io {
namespace {

double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

struct DepthCase {
  image::Depth depth;
  A_long steps;  // of the channels, as values 0..steps
  double slack;  // past half a step: the library's float curve
};
void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.steps << " steps";
}

class ColorConvertTest : public testing::TestWithParam<DepthCase> {};

// Every integer value through sRGB to linear: the result is the step nearest
// the exact curve (up to the float the library computes in), never the one
// below it, and alpha is kept.
TEST_P(ColorConvertTest, IntegerChannelsRoundToTheNearestStep) {
  const DepthCase& c = GetParam();
  // Wide enough for every value of 8 bits, and a stride through 16 bits' values.
  const A_long count = 256;
  const A_long stride = c.steps / 255;
  image::HostImage image(count, 1, c.depth);
  const auto value_of = [&](A_long x) { return x * stride + (stride > 1 ? x % 7 : 0); };
  for (A_long x = 0; x < count; ++x) {
    const A_long v = std::min(value_of(x), c.steps);
    if (c.depth == image::Depth::k8) {
      image.At8(x, 0) = {255, static_cast<A_u_char>(v), static_cast<A_u_char>(v / 2), 0};
    } else {
      image.At16(x, 0) = {32768, static_cast<A_u_short>(v), static_cast<A_u_short>(v / 2), 0};
    }
  }
  ColorSpaces spaces("");
  spaces.Convert(image, kSrgbSpace, kLinearSpace);
  for (A_long x = 0; x < count; ++x) {
    const A_long v = std::min(value_of(x), c.steps);
    const double full = c.steps;
    const double red = SrgbToLinear(v / full) * full;
    const double green = SrgbToLinear((v / 2) / full) * full;
    A_long got_alpha = 0, got_red = 0, got_green = 0, got_blue = 0;
    if (c.depth == image::Depth::k8) {
      const PF_Pixel& p = image.At8(x, 0);
      got_alpha = p.alpha, got_red = p.red, got_green = p.green, got_blue = p.blue;
    } else {
      const PF_Pixel16& p = image.At16(x, 0);
      got_alpha = p.alpha, got_red = p.red, got_green = p.green, got_blue = p.blue;
    }
    SCOPED_TRACE("value " + std::to_string(v));
    EXPECT_EQ(got_alpha, c.steps);
    EXPECT_LE(std::fabs(got_red - red), 0.5 + c.slack) << red;
    EXPECT_LE(std::fabs(got_green - green), 0.5 + c.slack) << green;
    EXPECT_EQ(got_blue, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, ColorConvertTest,
                         testing::Values(DepthCase{image::Depth::k8, 255, 0.01},
                                         DepthCase{image::Depth::k16, 32768, 0.25}),
                         [](const auto& depth) { return depth.param.steps == 255 ? "8" : "16"; });

// A config file of the given version whose linear space is `lin`, with the
// rest of its text after; its path.
std::string WriteConfig(const std::string& name, int version, const std::string& rest) {
  const std::string path = testing::TempDir() + "/" + name;
  std::ofstream(path) << "ocio_profile_version: " << version << R"(
search_path: ""
strictparsing: true
roles:
  default: lin
  scene_linear: lin
)" << rest;
  return path;
}

// A config whose way between its spaces mixes the channels and bends them,
// as the library computes it, beside the built-in curves.
std::string MixingConfig() {
  return WriteConfig("vox-mixing.ocio", 1, R"(colorspaces:
  - !<ColorSpace>
    name: lin
  - !<ColorSpace>
    name: wide
    to_reference: !<GroupTransform>
      children:
        - !<ExponentTransform> {value: [2.2, 2.4, 1.8, 1]}
        - !<MatrixTransform> {matrix: [0.8, 0.15, 0.05, 0, 0.1, 0.85, 0.05, 0, 0.02, 0.08, 0.9, 0, 0, 0, 0, 1]}
)");
}

// Every kind of pixel the conversion treats apart: opaque, clear, colour
// within its alpha (converted unpremultiplied), light beyond it (converted
// as it stands), and in float values above 1 and below 0.
image::HostImage Card(image::Depth depth, A_long width, A_long height) {
  image::HostImage card(width, height, depth);
  const auto fraction = [](A_long x, A_long y, int c) {
    return static_cast<double>((x * 37 + y * 101 + c * 53) % 97) / 96.0;
  };
  const auto alpha = [&](A_long x, A_long y) {
    switch ((x + 3 * y) % 4) {
      case 0:
        return 1.0;
      case 1:
        return 0.0;
      default:
        return fraction(x, y, 3);
    }
  };
  // Colour beyond alpha on every other partly covered pixel.
  const auto colour = [&](A_long x, A_long y, int c) {
    const double a = alpha(x, y);
    return (x + y) % 2 == 0 ? fraction(x, y, c) * a : fraction(x, y, c);
  };
  switch (depth) {
    case image::Depth::k8:
      card.Fill([&](A_long x, A_long y) {
        const auto step = [](double v) { return static_cast<A_u_char>(std::lround(v * 255)); };
        return PF_Pixel{step(alpha(x, y)), step(colour(x, y, 0)), step(colour(x, y, 1)),
                        step(colour(x, y, 2))};
      });
      break;
    case image::Depth::k16:
      card.Fill16([&](A_long x, A_long y) {
        const auto step = [](double v) { return static_cast<A_u_short>(std::lround(v * 32768)); };
        return PF_Pixel16{step(alpha(x, y)), step(colour(x, y, 0)), step(colour(x, y, 1)),
                          step(colour(x, y, 2))};
      });
      break;
    case image::Depth::kFloat:
      card.FillFloat([&](A_long x, A_long y) {
        const auto hdr = [&](int c) {
          return static_cast<float>(colour(x, y, c) * 6 - 1);  // -1..5
        };
        return PF_PixelFloat{static_cast<float>(alpha(x, y)), hdr(0), hdr(1), hdr(2)};
      });
      break;
  }
  return card;
}

struct Conversion {
  const char* from;
  const char* to;
  bool mixing_config;
};

// Strips of one row, of a few, and of more than the frame, on one thread and
// on several: every pixel as the whole frame converted at once has it.
TEST(ColorConvertStrips, EveryStripAndThreadCountGivesTheWholeFramesPixels) {
  const Conversion conversions[] = {{kSrgbSpace, kLinearSpace, false},
                                    {kLinearSpace, kSrgbSpace, false},
                                    {"Rec709", kSrgbSpace, false},  // through linear
                                    {"wide", "lin", true}};
  constexpr A_long kWidth = 29;
  constexpr A_long kHeight = 23;
  const std::string mixing = MixingConfig();
  for (const Conversion& conversion : conversions) {
    const ColorSpaces spaces(conversion.mixing_config ? mixing : "");
    for (const image::Depth depth : {image::Depth::k8, image::Depth::k16, image::Depth::kFloat}) {
      image::HostImage whole = Card(depth, kWidth, kHeight);
      spaces.Convert(whole, conversion.from, conversion.to, kHeight);
      ASSERT_FALSE(image::SamePixels(whole, Card(depth, kWidth, kHeight)));
      for (const A_long strip_rows : {1, 2, 7, kHeight + 5, 0}) {
        for (const int threads : {1, 3, 8}) {
          SCOPED_TRACE(std::string(conversion.from) + " to " + conversion.to + ", depth " +
                       std::to_string(static_cast<int>(depth)) + ", strips of " +
                       std::to_string(strip_rows) + ", " + std::to_string(threads) + " threads");
          image::HostImage strips = Card(depth, kWidth, kHeight);
          image::WithinThreads(
              threads, [&] { spaces.Convert(strips, conversion.from, conversion.to, strip_rows); });
          EXPECT_TRUE(image::SamePixels(strips, whole));
        }
      }
    }
  }
}

// A NaN is kept through every space, so that an integer output makes it 0 as
// it does unconverted; infinities and finite values convert as they are.
TEST(ColorConvertFloats, NaNStaysNaNAndTheRestConverts) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const ColorSpaces spaces("");
  for (const auto& [from, to] :
       {std::pair{kLinearSpace, kSrgbSpace}, std::pair{kSrgbSpace, kLinearSpace},
        std::pair{kLinearSpace, "Rec709"}}) {
    SCOPED_TRACE(std::string(from) + " to " + to);
    image::HostImage image(3, 1, image::Depth::kFloat);
    image.AtFloat(0, 0) = {1.0f, kNaN, 0.25f, kNaN};
    image.AtFloat(1, 0) = {0.5f, kNaN, kNaN, kNaN};
    image.AtFloat(2, 0) = {1.0f, 0.25f, 0.5f, 1.0f};
    spaces.Convert(image, from, to);
    EXPECT_TRUE(std::isnan(image.AtFloat(0, 0).red));
    EXPECT_FALSE(std::isnan(image.AtFloat(0, 0).green));
    EXPECT_TRUE(std::isnan(image.AtFloat(0, 0).blue));
    EXPECT_TRUE(std::isnan(image.AtFloat(1, 0).red) && std::isnan(image.AtFloat(1, 0).green) &&
                std::isnan(image.AtFloat(1, 0).blue));
    EXPECT_FALSE(std::isnan(image.AtFloat(2, 0).green));
  }
}

// A config's aliases of a space are that space: each converts as it does,
// and a refusal lists every space once with its aliases beside it.
TEST(ColorSpacesTest, AliasesAreTheirSpace) {
  const std::string path = WriteConfig("vox-aliases.ocio", 2, R"(file_rules:
  - !<Rule> {name: Default, colorspace: lin}
colorspaces:
  - !<ColorSpace>
    name: lin
    aliases: [scene, flat]
  - !<ColorSpace>
    name: bright
    aliases: [hot]
    to_scene_reference: !<ExponentTransform> {value: [2.2, 2.2, 2.2, 1]}
)");
  const ColorSpaces spaces(path);
  EXPECT_EQ(spaces.Resolve("HOT", "--working-space", ColorSpaces::Use::kBoth), "bright");
  EXPECT_EQ(spaces.Resolve("flat", "--input-space", ColorSpaces::Use::kFrom), "lin");
  const auto converted = [&](const std::string& from, const std::string& to) {
    image::HostImage image = Card(image::Depth::k16, 5, 4);
    spaces.Convert(image, from, to);
    return image;
  };
  EXPECT_TRUE(image::SamePixels(converted("hot", "scene"), converted("bright", "lin")));
  EXPECT_FALSE(image::SamePixels(converted("bright", "lin"), Card(image::Depth::k16, 5, 4)));
  try {
    (void)spaces.Resolve("nowhere", "--working-space", ColorSpaces::Use::kBoth);
    ADD_FAILURE() << "not refused";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(),
                 "--working-space 'nowhere': no such colour space; there are lin (also: scene, "
                 "flat), bright (also: hot)");
  }
}

}  // namespace
}  // namespace vox::io
