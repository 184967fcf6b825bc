// 8-bit rows through the tabulated conversion equal the formulas, for every
// channel value and alpha, wherever the channels sit in the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "io/pixel_convert.h"

namespace {

using vox::io::RowLayout;

// Checks the table-driven row conversions against their by-formula counterparts, in both
// directions between file rows and host pixels. Both tests build one long row of 256 * 256 = 65536
// pixels, convert it twice and require equal results. The cases vary the channel order, the bytes
// per pixel, the presence of alpha and whether colour is straight.
struct LayoutCase {
  const char* name;
  RowLayout layout;
};

class ByteRowTest : public testing::TestWithParam<LayoutCase> {};

// Every (value, alpha) pair in one row, in the case's channel order.
TEST_P(ByteRowTest, FileToHostEqualsTheFormulas) {
  const RowLayout& layout = GetParam().layout;
  std::vector<std::uint8_t> row;
  for (int a = 0; a < 256; ++a) {
    for (int v = 0; v < 256; ++v) {
      std::uint8_t pixel[5] = {0, 0, 0, 0, 0};
      // The three colours get different values, so swapped channels show up: v = 10 and a = 3 give
      // red 10, green 245 and blue 9.
      pixel[layout.red] = static_cast<std::uint8_t>(v);
      pixel[layout.green] = static_cast<std::uint8_t>(255 - v);
      pixel[layout.blue] = static_cast<std::uint8_t>(v ^ a);
      // A negative alpha index means that the row has no alpha; it must not be used as an offset.
      if (layout.alpha >= 0) pixel[layout.alpha] = static_cast<std::uint8_t>(a);
      row.insert(row.end(), pixel, pixel + layout.stride);
    }
  }
  const A_long width = static_cast<A_long>(row.size() / layout.stride);
  std::vector<PF_Pixel> table(width);
  std::vector<PF_Pixel> formula(width);
  vox::io::RowToHost(row.data(), width, layout, table.data());
  vox::io::RowToHostByFormula(row.data(), width, layout, formula.data());
  for (A_long x = 0; x < width; ++x) {
    ASSERT_EQ(table[x].alpha, formula[x].alpha) << x;
    ASSERT_EQ(table[x].red, formula[x].red) << x;
    ASSERT_EQ(table[x].green, formula[x].green) << x;
    ASSERT_EQ(table[x].blue, formula[x].blue) << x;
  }
}

TEST_P(ByteRowTest, HostToFileEqualsTheFormulas) {
  // This direction takes just these two facts from the layout, so both straight cases with alpha
  // run the same conversion here.
  const bool straight = GetParam().layout.straight;
  const bool with_alpha = GetParam().layout.alpha >= 0;
  std::vector<PF_Pixel> pixels;
  for (int a = 0; a < 256; ++a) {
    for (int v = 0; v < 256; ++v) {
      pixels.push_back({static_cast<A_u_char>(a), static_cast<A_u_char>(v),
                        static_cast<A_u_char>(255 - v), static_cast<A_u_char>(v ^ a)});
    }
  }
  const A_long width = static_cast<A_long>(pixels.size());
  constexpr std::size_t kPixelBytes = 6;  // room after the channels, as carried ones take
  std::vector<std::byte> table(pixels.size() * kPixelBytes);
  std::vector<std::byte> formula(table.size());
  vox::io::HostToRow<std::uint8_t>(pixels.data(), width, with_alpha, straight, 255.0,
                                    table.data(), kPixelBytes);
  vox::io::HostToRowByFormula<std::uint8_t>(pixels.data(), width, with_alpha, straight, 255.0,
                                             formula.data(), kPixelBytes);
  // Comparing the whole buffers also covers the spare bytes after the channels, which start as
  // zero in both.
  EXPECT_EQ(table, formula);
}

// The layout's numbers are the stride, then the offsets of red, green, blue and alpha: in the
// five-byte case alpha comes first, at 0, and red is at 3.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ByteRowTest,
    testing::Values(LayoutCase{"rgba_straight", {4, 0, 1, 2, 3, 255.0, true}},
                    LayoutCase{"rgba_premultiplied", {4, 0, 1, 2, 3, 255.0, false}},
                    LayoutCase{"abgr_in_five_straight", {5, 3, 2, 1, 0, 255.0, true}},
                    LayoutCase{"rgb_opaque", {3, 0, 1, 2, -1, 255.0, false}}),
    [](const testing::TestParamInfo<LayoutCase>& c) { return std::string(c.param.name); });

}  // namespace
