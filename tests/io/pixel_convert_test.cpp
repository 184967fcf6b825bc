// 8-bit rows through the tabulated conversion equal the formulas, for every
// channel value and alpha, wherever the channels sit in the row; values no
// integer holds become the nearest one, and NaN 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "io/pixel_convert.h"

namespace {

using vox::io::RowLayout;

// A layout under a name for the test's listing. Both tests of ByteRowTest run once per case, and a
// new channel order needs only another row in the instantiation below.
struct LayoutCase {
  // Becomes the suffix of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores, as googletest demands.
  const char* name;
  RowLayout layout;
};

// Holds no state: each test builds its rows from GetParam() alone.
class ByteRowTest : public testing::TestWithParam<LayoutCase> {};

// Every (value, alpha) pair in one row, in the case's channel order.
TEST_P(ByteRowTest, FileToHostEqualsTheFormulas) {
  // A reference is enough: googletest keeps the parameter alive for the whole test.
  const RowLayout& layout = GetParam().layout;
  std::vector<std::uint8_t> row;
  for (int a = 0; a < 256; ++a) {
    for (int v = 0; v < 256; ++v) {
      // Five bytes are the widest stride among the cases; a wider layout needs a larger array,
      // since the insert below copies stride bytes from it. Bytes no channel claims stay 0.
      std::uint8_t pixel[5] = {0, 0, 0, 0, 0};
      pixel[layout.red] = static_cast<std::uint8_t>(v);
      // The three channels differ within a pixel, so that a swapped pair shows. For v = 5 and a =
      // 3 they are 5, 250 and 6. At a fixed alpha each runs through all 256 values, v ^ a too, as
      // it only reorders them.
      pixel[layout.green] = static_cast<std::uint8_t>(255 - v);
      pixel[layout.blue] = static_cast<std::uint8_t>(v ^ a);
      // An offset of -1 means that the file has no alpha; using it as an index would write before
      // the array.
      if (layout.alpha >= 0) pixel[layout.alpha] = static_cast<std::uint8_t>(a);
      row.insert(row.end(), pixel, pixel + layout.stride);
    }
  }
  // 256 * 256 = 65536 pixels, whatever the stride.
  const A_long width = static_cast<A_long>(row.size() / layout.stride);
  std::vector<PF_Pixel> table(width);
  std::vector<PF_Pixel> formula(width);
  vox::io::RowToHost(row.data(), width, layout, table.data());
  vox::io::RowToHostByFormula(row.data(), width, layout, formula.data());
  for (A_long x = 0; x < width; ++x) {
    // ASSERT ends the test at the first wrong pixel instead of listing thousands. The printed x
    // gives the pair back: alpha is x / 256 and the value x % 256, so 1000 means alpha 3, value
    // 232.
    ASSERT_EQ(table[x].alpha, formula[x].alpha) << x;
    ASSERT_EQ(table[x].red, formula[x].red) << x;
    ASSERT_EQ(table[x].green, formula[x].green) << x;
    ASSERT_EQ(table[x].blue, formula[x].blue) << x;
  }
}

// The way back takes only two things from the case, whether alpha is written and whether colour is
// straight. The channel offsets play no part, as HostToRow is given none.
TEST_P(ByteRowTest, HostToFileEqualsTheFormulas) {
  const bool straight = GetParam().layout.straight;
  const bool with_alpha = GetParam().layout.alpha >= 0;
  std::vector<PF_Pixel> pixels;
  for (int a = 0; a < 256; ++a) {
    for (int v = 0; v < 256; ++v) {
      // PF_Pixel begins with alpha, then red, green and blue.
      pixels.push_back({static_cast<A_u_char>(a), static_cast<A_u_char>(v),
                        static_cast<A_u_char>(255 - v), static_cast<A_u_char>(v ^ a)});
    }
  }
  const A_long width = static_cast<A_long>(pixels.size());
  constexpr std::size_t kPixelBytes = 6;  // room after the channels, as carried ones take
  // Both buffers start as zeros, so the bytes after the channels are equal unless one of the two
  // conversions writes there.
  std::vector<std::byte> table(pixels.size() * kPixelBytes);
  std::vector<std::byte> formula(table.size());
  vox::io::HostToRow<std::uint8_t>(pixels.data(), width, with_alpha, straight, 255.0, table.data(),
                                   kPixelBytes);
  vox::io::HostToRowByFormula<std::uint8_t>(pixels.data(), width, with_alpha, straight, 255.0,
                                            formula.data(), kPixelBytes);
  // Compares whole buffers, the room after each pixel's channels included: a conversion that
  // spilled into it, or stepped by the wrong pixel size, fails here as well.
  EXPECT_EQ(table, formula);
}

// Covers straight and premultiplied colour in the plain order, a reversed order with alpha first
// and an unclaimed fifth byte, and a row with no alpha at all.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ByteRowTest,
    testing::Values(LayoutCase{"rgba_straight", {4, 0, 1, 2, 3, 255.0, true}},
                    LayoutCase{"rgba_premultiplied", {4, 0, 1, 2, 3, 255.0, false}},
                    LayoutCase{"abgr_in_five_straight", {5, 3, 2, 1, 0, 255.0, true}},
                    LayoutCase{"rgb_opaque", {3, 0, 1, 2, -1, 255.0, false}}),
    [](const testing::TestParamInfo<LayoutCase>& c) { return std::string(c.param.name); });

// Casting a NaN, an infinity or a number out of range to an integer is undefined in C++, so the
// conversions have to settle these values before the cast.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The same expectation serves both directions; the 16-bit host value is worked out from it in the
// test.
struct OddValue {
  float value;
  int integer;  // of a full of 65535
};

// Float host pixels to 16-bit file values, straight and premultiplied, and
// float file values to 16-bit host pixels: the same nearest integer.
TEST(OddValues, BecomeTheNearestIntegerAndNanZero) {
  // 0.5 is the ordinary value among the odd ones: 0.5 * 65535 = 32767.5, which rounds up to 32768.
  // 3e6 is finite, but scaled by 65535 it exceeds what 32 bits hold.
  const OddValue cases[] = {{kNan, 0},     {-kNan, 0}, {kInf, 65535}, {-kInf, 0},
                            {3e6f, 65535}, {-3e6f, 0}, {0.5f, 32768}};
  for (const OddValue& c : cases) {
    SCOPED_TRACE(c.value);
    for (const bool straight : {false, true}) {
      // With alpha 1, straight and premultiplied colour are the same number, so one expectation
      // holds for both.
      const PF_PixelFloat pixel{1.f, c.value, c.value, c.value};
      std::uint16_t file[4] = {};
      vox::io::HostToRow<std::uint16_t>(&pixel, 1, true, straight, 65535.0,
                                        reinterpret_cast<std::byte*>(file), sizeof file);
      EXPECT_EQ(file[0], c.integer);
      EXPECT_EQ(file[3], 65535);
      // Now the odd value is the alpha. Colour is 0, and only the alpha is checked.
      const PF_PixelFloat clear{c.value, 0.f, 0.f, 0.f};
      vox::io::HostToRow<std::uint16_t>(&clear, 1, true, straight, 65535.0,
                                        reinterpret_cast<std::byte*>(file), sizeof file);
      EXPECT_EQ(file[3], c.integer);
    }
    const float row[4] = {c.value, c.value, c.value, 1.f};
    PF_Pixel16 host{};
    vox::io::RowToHost(row, 1, RowLayout{4, 0, 1, 2, 3, 1.0, false}, &host);
    // Rescales 0..65535 to the host's 0..32768, rounding to nearest: 65535 gives 32768, 32768
    // gives 16384 and 0 stays 0. For 65535 the sum before the division is 2147483647, exactly the
    // largest 32-bit int, so a larger factor or full value would overflow.
    EXPECT_EQ(host.red, (c.integer * 32768 + 32767) / 65535);
    const float alpha_row[4] = {0.f, 0.f, 0.f, c.value};
    vox::io::RowToHost(alpha_row, 1, RowLayout{4, 0, 1, 2, 3, 1.0, true}, &host);
    EXPECT_EQ(host.alpha, (c.integer * 32768 + 32767) / 65535);
    // Zero colour has to stay 0 even beside a NaN or infinite alpha.
    EXPECT_EQ(host.red, 0);
  }
}

}  // namespace
