// Area sampling and fitted copy: centres, overlap weights, edge clamping, fitting.
#include "host/sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "adapter/area_sampling.h"
#include "host/software_host.h"
#include "host_test_support.h"

namespace vox::host {
namespace {

using adapter::CopyFitted;
using adapter::SampleArea16;
using adapter::SampleArea8;
using adapter::SampleAreaFloat;

constexpr PF_Fixed Fix(double v) {
  return static_cast<PF_Fixed>(v * 65536.0);
}

// red = 10 x, green = 10 y: bilinear filters reproduce it anywhere, box filters
// where the span is symmetric about the pixel grid.
image::HostImage Ramp(image::Depth depth) {
  image::HostImage image(8, 6, depth, 12);
  if (depth == image::Depth::k16) {
    image.Fill16([](A_long x, A_long y) {
      return PF_Pixel16{32768, static_cast<A_u_short>(1000 * x), static_cast<A_u_short>(1000 * y),
                        7};
    });
  } else {
    image.Fill([](A_long x, A_long y) {
      return PF_Pixel{255, static_cast<A_u_char>(10 * x), static_cast<A_u_char>(10 * y), 7};
    });
  }
  return image;
}

// 200 at (3, 2), 0 elsewhere.
image::HostImage Impulse(A_long x, A_long y) {
  image::HostImage image(8, 6, image::Depth::k8, 4);
  image.At8(x, y).red = 200;
  return image;
}

TEST(AreaSample, PointSampleAtEveryCentreIsThatPixel) {
  for (image::Depth depth : {image::Depth::k8, image::Depth::k16, image::Depth::kFloat}) {
    image::HostImage image(8, 6, depth, 8);
    testing::FillNoise(image, 11);
    for (A_long y = 0; y < 6; ++y) {
      for (A_long x = 0; x < 8; ++x) {
        if (depth == image::Depth::kFloat) {
          PF_PixelFloat out{};
          ASSERT_EQ(SampleAreaFloat(image.world(), x << 16, y << 16, 0, 0, &out), PF_Err_NONE);
          EXPECT_EQ(std::memcmp(&out, &image.AtFloat(x, y), sizeof out), 0) << x << "," << y;
        } else if (depth == image::Depth::k16) {
          PF_Pixel16 out{};
          ASSERT_EQ(SampleArea16(image.world(), x << 16, y << 16, 0, 0, &out), PF_Err_NONE);
          const PF_Pixel16& want = image.At16(x, y);
          EXPECT_TRUE(out.alpha == want.alpha && out.red == want.red && out.green == want.green &&
                      out.blue == want.blue)
              << x << "," << y;
        } else {
          PF_Pixel out{};
          ASSERT_EQ(SampleArea8(image.world(), x << 16, y << 16, 0, 0, &out), PF_Err_NONE);
          const PF_Pixel& want = image.At8(x, y);
          EXPECT_TRUE(out.alpha == want.alpha && out.red == want.red && out.green == want.green &&
                      out.blue == want.blue)
              << x << "," << y;
        }
      }
    }
  }
}

// The sample as the sampler's header states it, in plain double. Per axis: a
// radius of 0 weighs the two pixel centres nearest p by 1 - f and f; a radius
// r weighs each pixel by the length of its overlap with [p - r, p + r], the
// edge pixels taking what lies beyond them; indices held to the image, weights
// of 0 left out. Then the weighted mean with rows outer, divided by the total
// weight; integer channels rounded half up into their range.
template <typename Pixel>
Pixel AreaReference(const PF_EffectWorld& world, PF_Fixed fixed_x, PF_Fixed fixed_y,
                    PF_Fixed radius_x, PF_Fixed radius_y) {
  struct Tap {
    A_long index;
    double weight;
  };
  const auto axis = [](PF_Fixed fixed, PF_Fixed fixed_radius, A_long n) {
    const double p = fixed / 65536.0;
    const double r = std::abs(fixed_radius / 65536.0);
    std::vector<Tap> taps;
    const auto add = [&](double i, double weight) {
      if (weight > 0.0) taps.push_back({static_cast<A_long>(std::clamp(i, 0.0, n - 1.0)), weight});
    };
    if (r == 0.0) {
      const double base = std::floor(p);
      add(base, 1.0 - (p - base));
      add(base + 1.0, p - base);
      return taps;
    }
    for (A_long i = 0; i < n; ++i) {
      const double cell_lo = i == 0 ? -1e300 : i - 0.5;
      const double cell_hi = i == n - 1 ? 1e300 : i + 0.5;
      add(i, std::min(p + r, cell_hi) - std::max(p - r, cell_lo));
    }
    return taps;
  };
  double sums[4] = {0, 0, 0, 0};
  double total = 0;
  for (const Tap& ty : axis(fixed_y, radius_y, world.height)) {
    const auto* row = reinterpret_cast<const Pixel*>(static_cast<const char*>(world.data) +
                                                     ty.index * world.rowbytes);
    for (const Tap& tx : axis(fixed_x, radius_x, world.width)) {
      const double w = tx.weight * ty.weight;
      const Pixel& p = row[tx.index];
      sums[0] += w * static_cast<double>(p.alpha);
      sums[1] += w * static_cast<double>(p.red);
      sums[2] += w * static_cast<double>(p.green);
      sums[3] += w * static_cast<double>(p.blue);
      total += w;
    }
  }
  using Channel = decltype(Pixel{}.alpha);
  Channel out[4];
  for (int c = 0; c < 4; ++c) {
    const double mean = sums[c] / total;
    if constexpr (std::is_floating_point_v<Channel>) {
      out[c] = static_cast<Channel>(mean);
    } else {
      const double top = std::numeric_limits<Channel>::max();
      out[c] = static_cast<Channel>(std::clamp(std::floor(mean + 0.5), 0.0, top));
    }
  }
  return Pixel{out[0], out[1], out[2], out[3]};
}

// Positions over and around an image of n pixels: anywhere, on pixel centres, a
// hair past or short of one, and the extremes of 16.16.
std::vector<PF_Fixed> PointPositions(A_long n, std::mt19937& rng) {
  std::vector<PF_Fixed> positions{std::numeric_limits<PF_Fixed>::min(),
                                  std::numeric_limits<PF_Fixed>::max(),
                                  0,
                                  1,
                                  -1,
                                  65535,
                                  -65536};
  std::uniform_int_distribution<PF_Fixed> anywhere(-3 << 16, (n + 3) << 16);
  std::uniform_int_distribution<PF_Fixed> pixel(-3, n + 2);
  for (int i = 0; i < 60; ++i) {
    positions.push_back(anywhere(rng));
    const PF_Fixed centre = pixel(rng) * 65536;
    for (PF_Fixed offset : {0, 1, -1, 32768, 65535 - 65536}) positions.push_back(centre + offset);
  }
  return positions;
}

// Points, and radii from a hair to far past the image, each way and with one
// axis interpolated, on both sides of the largest areas integer channels sum
// exactly (about 45 x 45 pixels at 8 bits, 2.8 x 2.8 at 16).
TEST(AreaSample, EverySampleIsTheFormulaBitForBit) {
  const std::pair<PF_Fixed, PF_Fixed> radii[] = {{0, 0},
                                                 {1, 1},
                                                 {32768, 32768},
                                                 {65536, 65536},
                                                 {89784, 70001},
                                                 {0, 100000},
                                                 {150000, 0},
                                                 {-98304, 131072},
                                                 {184000, 184000},
                                                 {2950000, 29500},
                                                 {2900000, 2900000},
                                                 {3000000, 3000000},
                                                 {9000000, 65536},
                                                 {2000000000, 2000000000}};
  const std::pair<A_long, A_long> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {8, 6}, {5, 3}};
  std::mt19937 rng(4242);
  for (image::Depth depth : {image::Depth::k8, image::Depth::k16, image::Depth::kFloat}) {
    for (const auto& [w, h] : sizes) {
      image::HostImage image(w, h, depth, 12);
      testing::FillNoise(image, static_cast<std::uint32_t>(rng()));
      if (depth == image::Depth::k16) {  // the whole 16-bit range, beyond 32768
        std::uniform_int_distribution<int> d(0, 65535);
        const auto any = [&] { return static_cast<A_u_short>(d(rng)); };
        image.Fill16([&](A_long, A_long) { return PF_Pixel16{any(), any(), any(), any()}; });
      } else if (depth == image::Depth::kFloat) {
        // Specials, which a weight of 0 must leave out of their neighbours.
        image.AtFloat(0, 0).red = std::numeric_limits<float>::infinity();
        image.AtFloat(w - 1, h - 1).green = std::numeric_limits<float>::quiet_NaN();
        image.AtFloat(w / 2, h / 2).blue = -0.0f;
      }
      const std::vector<PF_Fixed> xs = PointPositions(w, rng);
      const std::vector<PF_Fixed> ys = PointPositions(h, rng);
      for (const auto& [rx, ry] : radii) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h << " depth " << static_cast<int>(depth)
                                          << " radii " << rx << "," << ry);
        for (std::size_t i = 0; i < xs.size(); ++i) {
          const PF_Fixed x = xs[i];
          const PF_Fixed y = ys[(i * 7 + 3) % ys.size()];
          bool same = false;
          if (depth == image::Depth::kFloat) {
            PF_PixelFloat out{};
            ASSERT_EQ(SampleAreaFloat(image.world(), x, y, rx, ry, &out), PF_Err_NONE);
            const PF_PixelFloat want = AreaReference<PF_PixelFloat>(image.world(), x, y, rx, ry);
            same = std::memcmp(&out, &want, sizeof out) == 0;
          } else if (depth == image::Depth::k16) {
            PF_Pixel16 out{};
            ASSERT_EQ(SampleArea16(image.world(), x, y, rx, ry, &out), PF_Err_NONE);
            const PF_Pixel16 want = AreaReference<PF_Pixel16>(image.world(), x, y, rx, ry);
            same = std::memcmp(&out, &want, sizeof out) == 0;
          } else {
            PF_Pixel out{};
            ASSERT_EQ(SampleArea8(image.world(), x, y, rx, ry, &out), PF_Err_NONE);
            const PF_Pixel want = AreaReference<PF_Pixel>(image.world(), x, y, rx, ry);
            same = std::memcmp(&out, &want, sizeof out) == 0;
          }
          EXPECT_TRUE(same) << "at " << x << "," << y << " (16.16)";
        }
      }
    }
  }
}

TEST(AreaSample, InteriorRampIsReproducedBilinearAndBoxed) {
  struct Case {
    double x, y, rx, ry;
  };
  const Case cases[] = {{1.5, 2.25, 0, 0},    {3.75, 0.5, 0, 0},     {6.1, 4.9, 0, 0},
                        {3.0, 2.0, 1.0, 1.0}, {3.0, 2.5, 0.75, 1.5}, {4.5, 2.5, 2.5, 0.0}};
  for (image::Depth depth : {image::Depth::k8, image::Depth::k16}) {
    image::HostImage image = Ramp(depth);
    const double step = depth == image::Depth::k16 ? 1000.0 : 10.0;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " r " << c.rx << "," << c.ry);
      double red = 0, green = 0;
      if (depth == image::Depth::k16) {
        PF_Pixel16 out{};
        ASSERT_EQ(SampleArea16(image.world(), Fix(c.x), Fix(c.y), Fix(c.rx), Fix(c.ry), &out), 0);
        red = out.red, green = out.green;
        EXPECT_EQ(out.alpha, 32768);
      } else {
        PF_Pixel out{};
        ASSERT_EQ(SampleArea8(image.world(), Fix(c.x), Fix(c.y), Fix(c.rx), Fix(c.ry), &out), 0);
        red = out.red, green = out.green;
        EXPECT_EQ(out.alpha, 255);
      }
      EXPECT_NEAR(red, step * c.x, 0.5 + step / 65536.0);
      EXPECT_NEAR(green, step * c.y, 0.5 + step / 65536.0);
    }
  }
}

TEST(AreaSample, BoxWeightsEachPixelByItsOverlapAndClampsAtEdges) {
  struct Case {
    A_long impulse_x, impulse_y;
    double x, y, rx, ry;
    int red;
  };
  const Case cases[] = {
      {3, 2, 3.0, 2.0, 1.0, 1.0, 50},     // half-covered neighbours: (1/2)^2 of 200
      {3, 2, 3.25, 2.0, 0.75, 0.5, 133},  // x span [2.5, 4.0]: 1 of 1.5
      {3, 2, 3.0, 2.0, 0.5, 0.5, 200},    // exactly one pixel
      {3, 2, 3.0, 2.0, 0.25, 0.25, 200},  // inside one pixel
      {3, 2, 3.5, 2.0, 0.5, 0.5, 100},    // half of pixel 3, half of pixel 4
      {0, 0, 0.0, 0.0, 1.0, 1.0, 113},    // corner: the span beyond the edge is pixel 0
      {7, 5, 9.0, 7.0, 0.5, 0.5, 200},    // wholly outside: the corner pixel
      {0, 0, -3.0, -2.0, 0.0, 0.0, 200},  // point outside: clamped
      {7, 0, 7.4, -0.4, 0.0, 0.0, 200},   // bilinear between the edge and its copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " r " << c.rx << "," << c.ry);
    image::HostImage image = Impulse(c.impulse_x, c.impulse_y);
    PF_Pixel out{};
    ASSERT_EQ(SampleArea8(image.world(), Fix(c.x), Fix(c.y), Fix(c.rx), Fix(c.ry), &out), 0);
    EXPECT_EQ(out.red, c.red);
  }
}

// Float channels: the weighted mean itself, neither rounded nor held to 0..1,
// and a NaN or an infinity reaches exactly the samples that weigh it.
TEST(AreaSample, FloatKeepsTheMeanBeyondZeroToOne) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float impulse;
    double x, y, rx, ry;
    float red;  // the impulse on a background of 0.5; NaN: expect NaN
  };
  const Case cases[] = {
      {4.0f, 3.0, 2.0, 1.0, 1.0, 1.375f},   // a quarter of 4, three quarters of 0.5
      {-3.0f, 3.5, 2.0, 0.5, 0.5, -1.25f},  // half of pixel 3
      {4.0f, 3.25, 2.0, 0.0, 0.0, 3.125f},  // bilinear, three quarters of 4
      {4.0f, 3.0, 2.0, 0.25, 0.0, 4.0f},    // inside one pixel
      {kNaN, 3.0, 2.0, 1.0, 1.0, kNaN},     // weighed in: NaN
      {kNaN, 5.0, 2.0, 1.0, 1.0, 0.5f},     // not weighed: the background
      {kInf, 3.5, 2.0, 0.5, 0.5, kInf},
      {kNaN, 2.0, 2.0, 0.5, 0.5, 0.5f},  // the span ends where pixel 3 begins
      {kInf, 3.0, 1.0, 0.0, 0.5, 0.5f},  // and where row 2 begins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.impulse << " at " << c.x << "," << c.y);
    image::HostImage image(8, 6, image::Depth::kFloat, 4);
    image.Fill(PF_PixelFloat{1.0f, 0.5f, 0.0f, 0.0f});
    image.AtFloat(3, 2).red = c.impulse;
    PF_PixelFloat out{};
    ASSERT_EQ(SampleAreaFloat(image.world(), Fix(c.x), Fix(c.y), Fix(c.rx), Fix(c.ry), &out), 0);
    EXPECT_EQ(out.alpha, 1.0f);
    if (std::isnan(c.red)) {
      EXPECT_TRUE(std::isnan(out.red));
    } else {
      EXPECT_EQ(out.red, c.red);
    }
  }
}

TEST(AreaSample, RefusesWhatItCannotSample) {
  image::HostImage image8(8, 6, image::Depth::k8);
  image::HostImage image16(8, 6, image::Depth::k16);
  image::HostImage image_float(8, 6, image::Depth::kFloat);
  image::HostImage empty(0, 0, image::Depth::k8);
  PF_Pixel out8{};
  PF_Pixel16 out16{};
  PF_PixelFloat out_float{};
  EXPECT_EQ(SampleArea8(image16.world(), 0, 0, 0, 0, &out8), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SampleArea16(image8.world(), 0, 0, 0, 0, &out16), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SampleArea16(image_float.world(), 0, 0, 0, 0, &out16), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SampleAreaFloat(image16.world(), 0, 0, 0, 0, &out_float), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SampleArea8(empty.world(), 0, 0, 0, 0, &out8), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SampleArea8(image8.world(), 0, 0, 0, 0, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

TEST(AreaSample, CallbackFailsAtTheNthCallWithoutWriting) {
  SoftwareHost host(&testing::NoEffect);
  image::HostImage image = Impulse(3, 2);
  host.faults().fail_area_sample_at = 2;
  host.faults().area_sample_status = 77;
  PF_SampPB pb{0, 0, 0, &image.world()};
  const auto* utils = host.in_data().utils;
  PF_Pixel out{};
  EXPECT_EQ(utils->area_sample(host.effect_ref(), 3 << 16, 2 << 16, &pb, &out), PF_Err_NONE);
  EXPECT_EQ(out.red, 200);
  out = PF_Pixel{1, 2, 3, 4};
  EXPECT_EQ(utils->area_sample(host.effect_ref(), 3 << 16, 2 << 16, &pb, &out), 77);
  EXPECT_EQ(out.red, 2);
  EXPECT_EQ(utils->area_sample(host.effect_ref(), 3 << 16, 2 << 16, &pb, &out), PF_Err_NONE);
  EXPECT_EQ(host.records().area_sample_calls.load(), 3);
}

TEST(Copy, SameSizeIsExact) {
  for (image::Depth depth : {image::Depth::k8, image::Depth::k16, image::Depth::kFloat}) {
    image::HostImage src(8, 6, depth, 0);
    image::HostImage dst(8, 6, depth, 20);
    testing::FillNoise(src, 5);
    ASSERT_EQ(CopyFitted(src.world(), dst.world(), nullptr, nullptr), PF_Err_NONE);
    EXPECT_TRUE(SamePixels(src, dst));
    EXPECT_TRUE(dst.PaddingIntact());
  }
}

TEST(Copy, FitsTheWholeSourceIntoTheWholeDestination) {
  struct Case {
    std::vector<int> src;
    std::vector<int> want;
  };
  const Case cases[] = {
      {{0, 200}, {0, 50, 150, 200}},               // up 2x: centres at -0.25, 0.25, 0.75, 1.25
      {{0, 60, 120, 180}, {30, 150}},              // down 2x: centres at 0.5, 2.5
      {{0, 90, 180}, {0, 23, 68, 113, 158, 180}},  // up 2x, halves round up
      {{40}, {40, 40, 40}},
  };
  for (const Case& c : cases) {
    const auto sw = static_cast<A_long>(c.src.size());
    const auto dw = static_cast<A_long>(c.want.size());
    // The same profile along x (red) and y (green) checks both axes at once.
    image::HostImage src(sw, sw, image::Depth::k8, 4);
    src.Fill([&](A_long x, A_long y) {
      return PF_Pixel{255, static_cast<A_u_char>(c.src[static_cast<std::size_t>(x)]),
                      static_cast<A_u_char>(c.src[static_cast<std::size_t>(y)]), 0};
    });
    image::HostImage dst(dw, dw, image::Depth::k8, 8);
    ASSERT_EQ(CopyFitted(src.world(), dst.world(), nullptr, nullptr), PF_Err_NONE);
    for (A_long i = 0; i < dw; ++i) {
      EXPECT_EQ(dst.At8(i, 0).red, c.want[static_cast<std::size_t>(i)])
          << sw << "->" << dw << " x " << i;
      EXPECT_EQ(dst.At8(0, i).green, c.want[static_cast<std::size_t>(i)])
          << sw << "->" << dw << " y " << i;
    }
    EXPECT_TRUE(dst.PaddingIntact());
  }
}

TEST(Copy, RefusesMixedDepthsAndAnswersInjectedFailure) {
  SoftwareHost host(&testing::NoEffect);
  image::HostImage src(8, 6, image::Depth::k8);
  image::HostImage dst16(4, 3, image::Depth::k16);
  image::HostImage dst_float(4, 3, image::Depth::kFloat);
  image::HostImage dst(4, 3, image::Depth::k8);
  dst.Fill(PF_Pixel{9, 9, 9, 9});
  const auto* utils = host.in_data().utils;
  EXPECT_EQ(utils->copy(host.effect_ref(), &src.world(), &dst16.world(), nullptr, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(utils->copy(host.effect_ref(), &dst16.world(), &dst_float.world(), nullptr, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
  host.faults().copy_status = 55;
  EXPECT_EQ(utils->copy(host.effect_ref(), &src.world(), &dst.world(), nullptr, nullptr), 55);
  EXPECT_EQ(dst.At8(0, 0).red, 9);
  EXPECT_EQ(host.records().copy_calls, 3);
}

}  // namespace
}  // namespace vox::host
