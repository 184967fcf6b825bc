// Files read reduced: each reduced pixel the mean of its block of the file's
// pixels, clipped at the edges, carried channels sampled at the block's
// corner, strips and tiles wherever their edges fall; windows shrink with
// the pixels, origins rounding down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "io/image_file.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "tests/support/scratch_dir.h"

namespace vox::io {
namespace {

using OIIO::TypeDesc;

struct ReduceCase {
  const char* name;
  int width, height;
  int nx, ny;
  int tile;  // 0: scanlines
};
void PrintTo(const ReduceCase& c, std::ostream* os) {
  *os << c.name;
}

// RGBA in half (steps of 1/256, which half holds exactly) and a float Z
// that names its pixel, so that a value from elsewhere shows.
void WriteCard(const std::filesystem::path& path, const ReduceCase& c, int x, int y) {
  OIIO::ImageSpec image_spec(c.width, c.height, 5, TypeDesc::HALF);
  image_spec.channelnames = {"R", "G", "B", "A", "Z"};
  image_spec.channelformats = {TypeDesc::HALF, TypeDesc::HALF, TypeDesc::HALF, TypeDesc::HALF,
                               TypeDesc::FLOAT};
  image_spec.alpha_channel = 3;
  image_spec.z_channel = 4;
  image_spec.x = x;
  image_spec.y = y;
  image_spec.full_x = x - 4;
  image_spec.full_y = y + 1;
  image_spec.full_width = c.width + 9;
  image_spec.full_height = c.height + 2;
  if (c.tile > 0) image_spec.tile_width = image_spec.tile_height = c.tile;
  std::vector<float> values;
  for (int py = 0; py < c.height; ++py) {
    for (int px = 0; px < c.width; ++px) {
      const int alpha = 128 + (px * 5 + py * 3) % 129;  // up to 256, all straight below it
      const auto step = [&](int k) { return static_cast<float>(k * alpha / 256) / 256.0f; };
      values.insert(values.end(), {step((px * 37 + py * 11) % 257), step((px * 13 + py * 29) % 257),
                                   step((px * py) % 257), static_cast<float>(alpha) / 256.0f,
                                   static_cast<float>(px + py * 1000)});
    }
  }
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out && out->open(path.string(), image_spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, values.data()));
  ASSERT_TRUE(out->close());
}

class ReducedReadTest : public ::testing::TestWithParam<ReduceCase> {
 protected:
  vox::testing::ScratchDir scratch_{"vox-reduced-read"};
};

TEST_P(ReducedReadTest, EachPixelIsTheMeanOfItsBlock) {
  const ReduceCase& c = GetParam();
  const std::filesystem::path path = scratch_.path() / "card.exr";
  ASSERT_NO_FATAL_FAILURE(WriteCard(path, c, -3, -5));
  ReadOptions options;
  options.keep_other_channels = true;
  const ImageFile whole = ReadImage(path.string(), options);
  options.downsample_x = c.nx;
  options.downsample_y = c.ny;
  const ImageFile reduced = ReadImage(path.string(), options);
  const A_long out_width = (c.width + c.nx - 1) / c.nx;
  const A_long out_height = (c.height + c.ny - 1) / c.ny;
  ASSERT_EQ(reduced.pixels.width(), out_width);
  ASSERT_EQ(reduced.pixels.height(), out_height);
  ASSERT_EQ(reduced.other_bytes, sizeof(float));
  int wrong_colour = 0;
  int wrong_depth = 0;
  for (A_long y = 0; y < out_height; ++y) {
    for (A_long x = 0; x < out_width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      int count = 0;
      for (A_long by = y * c.ny; by < std::min<A_long>((y + 1) * c.ny, c.height); ++by) {
        for (A_long bx = x * c.nx; bx < std::min<A_long>((x + 1) * c.nx, c.width); ++bx) {
          const PF_PixelFloat& p = whole.pixels.AtFloat(bx, by);
          const float channels[4] = {p.alpha, p.red, p.green, p.blue};
          for (int i = 0; i < 4; ++i) sum[i] += static_cast<double>(channels[i]);
          ++count;
        }
      }
      const PF_PixelFloat& got = reduced.pixels.AtFloat(x, y);
      const float expected[4] = {
          static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
          static_cast<float>(sum[2] / count), static_cast<float>(sum[3] / count)};
      const float seen[4] = {got.alpha, got.red, got.green, got.blue};
      for (int i = 0; i < 4; ++i) {
        if (seen[i] != expected[i] && wrong_colour++ < 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << i << ": " << seen[i]
                        << ", not " << expected[i];
        }
      }
      float depth = 0;
      std::memcpy(&depth, reduced.others.data() + (y * out_width + x) * sizeof(float),
                  sizeof depth);
      const float corner = static_cast<float>(x * c.nx + y * c.ny * 1000);
      if (depth != corner && wrong_depth++ < 3) {
        ADD_FAILURE() << "Z at " << x << "," << y << ": " << depth << ", not " << corner;
      }
    }
  }
  EXPECT_EQ(wrong_colour, 0);
  EXPECT_EQ(wrong_depth, 0);
}

// Sizes that no factor divides; tiled files of several strips (a strip holds
// at most 256 rows) whose tiles and blocks meet only at their common multiple.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, ReducedReadTest, ::testing::Values(
    ReduceCase{"rows_by_two",        40,  31, 1, 2, 0},
    ReduceCase{"three_by_two",       40,  31, 3, 2, 0},
    ReduceCase{"two_by_three",       41,  29, 2, 3, 0},
    ReduceCase{"four_by_four",       37,  33, 4, 4, 0},
    ReduceCase{"tall_by_three",      32, 600, 1, 3, 0},
    ReduceCase{"tiled_by_three",     32, 600, 1, 3, 16},
    ReduceCase{"tiled_two_by_five",  35, 601, 2, 5, 16},
    ReduceCase{"tiled_by_seven",     24, 700, 3, 7, 12}),
    [](const ::testing::TestParamInfo<ReduceCase>& c) { return std::string(c.param.name); });
// clang-format on

// A window's origin rounds down with the pixels, a negative one too, so that
// the reduced window covers the pixels the full one does.
TEST(ReducedWindowTest, OriginsRoundDownAndSizesUp) {
  struct Case {
    int origin, factor, reduced;
  };
  for (const Case& c : {Case{0, 2, 0}, Case{5, 2, 2}, Case{-3, 2, -2}, Case{-4, 2, -2},
                        Case{-1, 3, -1}, Case{-7, 3, -3}, Case{-6, 3, -2}, Case{-9, 4, -3}}) {
    EXPECT_EQ(ReducedOrigin(c.origin, c.factor), c.reduced) << c.origin << " / " << c.factor;
  }
  vox::testing::ScratchDir scratch("vox-reduced-window");
  const ReduceCase card{"window", 41, 31, 2, 3, 0};
  ASSERT_NO_FATAL_FAILURE(WriteCard(scratch.path() / "in.exr", card, -3, -5));
  ReadOptions options;
  options.downsample_x = 2;
  options.downsample_y = 3;
  const ImageFile file = ReadImage((scratch.path() / "in.exr").string(), options);
  WriteImage(file.pixels, (scratch.path() / "out.exr").string(), &file);
  auto in = OIIO::ImageInput::open((scratch.path() / "out.exr").string());
  ASSERT_TRUE(in) << OIIO::geterror();
  const OIIO::ImageSpec& out = in->spec();
  // Data window -3,-5 41x31, display window -7,-4 50x33 in full pixels.
  EXPECT_EQ(out.x, -2);
  EXPECT_EQ(out.y, -2);
  EXPECT_EQ(out.width, 21);
  EXPECT_EQ(out.height, 11);
  EXPECT_EQ(out.full_x, -4);
  EXPECT_EQ(out.full_y, -2);
  EXPECT_EQ(out.full_width, 25);
  EXPECT_EQ(out.full_height, 11);
}

}  // namespace
}  // namespace vox::io
