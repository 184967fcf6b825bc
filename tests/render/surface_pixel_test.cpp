// The surface function on a hand-filled frame record: heights, normals, mirrored
// tiling, sampling block, shading, clamping and the rim fade, at both depths.
#include "render/surface_pixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effect/scale_factors.h"
#include "shading/shading_model.h"

namespace vox {
namespace {

// ---- mirrored tiling ------------------------------------------------------------

TEST(MirrorPositionTest, FoldsIntoATriangleWave) {
  const struct {
    double position, period, radius, extent, expected;
  } cases[] = {
      {100, 99, 0, 99, 98},
      {-1, 99, 0, 99, 1},
      {199, 99, 0, 99, 1},
      {198, 99, 0, 99, 0},
      {50, 99, 0, 99, 50},
      {-100, 99, 0, 99, 98},
      {99, 99, 0, 99, 99},
      {-99, 99, 0, 99, 99},
      // With a radius the wave runs between radius and extent - radius.
      {0, 95, 2, 99, 2},
      {-1, 95, 2, 99, 3},
      {95, 95, 2, 99, 97},
      {96, 95, 2, 99, 96},
      // A layer one pixel across has a single column to read.
      {5, 0, 0, 0, 0},
      {-3, 0, 0, 0, 0},
      {0.4, -0.1, 0, -0.1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(MirrorPosition(c.position, c.period, c.radius, c.extent), c.expected)
        << c.position << " period " << c.period << " radius " << c.radius;
  }
}

// Bit for bit the fold by the tile count, wherever the position lies: at and
// around the ends of the first period, signed zeros, and at random.
TEST(MirrorPositionTest, EveryPositionFoldsAsByItsTileCount) {
  const auto folded = [](double position, double period, double radius, double extent) {
    auto k = static_cast<A_long>(position / period);
    double r = position - k * period;
    if (r < 0.0) r += period, k -= 1;
    r += radius;
    return (k & 1) != 0 ? extent - r : r;
  };
  const double periods[] = {1.0, 1919.0, 1919.37, 1024.0, 0.75, 3837.5 - 2 * 12.3125};
  std::mt19937 rng(77);
  for (double period : periods) {
    const double radius = period > 2.0 ? 0.4375 : 0.0;
    const double extent = 1.5 * period + 3.0;  // apart from the period, so a wrong fold shows
    std::vector<double> positions{0.0,
                                  -0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  period,
                                  -period,
                                  2.0 * period};
    for (double p : {0.0, period, -period, 2.0 * period}) {
      positions.push_back(std::nextafter(p, -1e300));
      positions.push_back(std::nextafter(p, 1e300));
    }
    std::uniform_real_distribution<double> anywhere(-3.0 * period, 3.0 * period);
    for (int i = 0; i < 200; ++i) positions.push_back(anywhere(rng));
    for (double p : positions) {
      const double got = MirrorPosition(p, period, radius, extent);
      const double want = folded(p, period, radius, extent);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
          << std::hexfloat << p << " period " << period << ": " << got << " against " << want;
    }
  }
}

// ---- the surface function ------------------------------------------------------------

struct SampleCall {
  PF_Fixed x, y;
  PF_SampPB pb;
};

// Stands in for the host: records every sampler call and answers a fixed colour.
struct FakeHost {
  std::vector<SampleCall> calls;
  PF_Pixel color8{255, 200, 100, 0};
  PF_Pixel16 color16{32768, 20000, 10000, 0};
  PF_Err status = PF_Err_NONE;
};

PF_Err Sample8(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* pb, PF_Pixel* out) {
  auto& host = *reinterpret_cast<FakeHost*>(ref);
  host.calls.push_back({x, y, *pb});
  *out = host.color8;
  return host.status;
}
PF_Err Sample16(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* pb, PF_Pixel16* out) {
  auto& host = *reinterpret_cast<FakeHost*>(ref);
  host.calls.push_back({x, y, *pb});
  *out = host.color16;
  return host.status;
}
double Sqrt(double v) {
  return std::sqrt(v);
}
double Pow(double b, double e) {
  return std::pow(b, e);
}

struct Depth8 {
  using Pixel = PF_Pixel;
  static constexpr A_long kFull = 255;
  static PF_Err Run(SurfaceRenderState& s, A_long x, A_long y, Pixel* out) {
    return SurfacePixel8(&s, x, y, nullptr, out);
  }
  static Pixel Sampled(const FakeHost& h) { return h.color8; }
  static void SetSampled(FakeHost& h, Pixel p) { h.color8 = p; }
};
struct Depth16 {
  using Pixel = PF_Pixel16;
  static constexpr A_long kFull = 32768;
  static PF_Err Run(SurfaceRenderState& s, A_long x, A_long y, Pixel* out) {
    return SurfacePixel16(&s, x, y, nullptr, out);
  }
  static Pixel Sampled(const FakeHost& h) { return h.color16; }
  static void SetSampled(FakeHost& h, Pixel p) { h.color16 = p; }
};

constexpr A_long kWidth = 8;
constexpr A_long kHeight = 6;
constexpr A_long kStride = kWidth + 3;  // floats per row: rows are padded

// An 8 x 6 frame at full resolution: layer units equal buffer pixels, the
// diagonal is 10 so the displacement scale is 1, and shading with ambient
// `gain` and no light multiplies the sampled colour by `gain`.
template <typename Depth>
class SurfacePixelTest : public ::testing::Test {
 protected:
  using Pixel = typename Depth::Pixel;

  SurfacePixelTest() : heights_(static_cast<std::size_t>(kStride * kHeight), 0.5f) {
    utils_.area_sample = Sample8;
    utils_.area_sample16 = Sample16;
    utils_.ansi.sqrt = Sqrt;
    utils_.ansi.pow = Pow;
    in_data_.utils = &utils_;
    in_data_.effect_ref = reinterpret_cast<PF_ProgPtr>(&host_);
    field_.data = heights_.data();
    field_.width = kWidth;
    field_.height = kHeight;
    field_.rowbytes = kStride * 4;
    SetGain(1.0);
    state_.displace_scale = 1.0;
    state_.high_quality = 0;
    state_.height_world = &field_;
    state_.height_stride = kStride;
    state_.extent_x = kWidth - 1;
    state_.extent_y = kHeight - 1;
    state_.layer_scale_x = 1.0;
    state_.layer_scale_y = 1.0;
    state_.fixed_scale_x = 65536.0;
    state_.fixed_scale_y = 65536.0;
    state_.slope_gain_x = 4.0;
    state_.slope_gain_y = 4.0;
    state_.samp_pb = PF_SampPB{0, 0, 0, nullptr};
    state_.in_data = &in_data_;
  }

  void SetGain(double gain) {
    shading_ = std::make_unique<ShadingModel>(&in_data_, gain, 0.0, 0.0, 0.0, 1.0);
    shading_->AddAmbient({1.0, 1.0, 1.0});
    state_.shading = shading_.get();
  }
  float& height(A_long x, A_long y) { return heights_[static_cast<std::size_t>(y * kStride + x)]; }
  PF_Err Run(A_long x, A_long y) { return Depth::Run(state_, x, y, &out_); }

  FakeHost host_;
  PF_UtilCallbacks utils_{};
  PF_InData in_data_{};
  std::vector<float> heights_;
  PF_EffectWorld field_{};
  std::unique_ptr<ShadingModel> shading_;
  SurfaceRenderState state_{};
  Pixel out_{7, 8, 9, 10};  // sentinel
};

using Depths = ::testing::Types<Depth8, Depth16>;
TYPED_TEST_SUITE(SurfacePixelTest, Depths);

TYPED_TEST(SurfacePixelTest, FlatSurfaceReadsItsOwnPosition) {
  ASSERT_EQ(this->Run(3, 2), PF_Err_NONE);
  ASSERT_EQ(this->host_.calls.size(), 1u);
  EXPECT_EQ(this->host_.calls[0].x, 3 << 16);
  EXPECT_EQ(this->host_.calls[0].y, 2 << 16);
  EXPECT_EQ(this->host_.calls[0].pb.x_radius, 0);
  EXPECT_EQ(this->host_.calls[0].pb.area, 0);
  // Alpha is the sampler's, untouched by shading.
  EXPECT_EQ(this->out_.alpha, TypeParam::Sampled(this->host_).alpha);
}

TYPED_TEST(SurfacePixelTest, FirstColumnAndRowAreTheirOwnNeighbours) {
  // Heights rise to the right and downward everywhere.
  for (A_long y = 0; y < kHeight; ++y) {
    for (A_long x = 0; x < kWidth; ++x)
      this->height(x, y) = 0.5f + 0.05f * static_cast<float>(x) + 0.03f * static_cast<float>(y);
  }
  ASSERT_EQ(this->Run(0, 3), PF_Err_NONE);
  ASSERT_EQ(this->Run(4, 0), PF_Err_NONE);
  ASSERT_EQ(this->Run(3, 2), PF_Err_NONE);
  const auto& calls = this->host_.calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].x, 0);        // column 0: no horizontal slope
  EXPECT_LT(calls[0].y, 3 << 16);  // but the vertical one
  EXPECT_EQ(calls[1].y, 0);        // row 0: no vertical slope
  EXPECT_LT(calls[1].x, 4 << 16);

  // Interior: the normal leans against the rise and the read moves with it.
  const double c = static_cast<double>(this->height(3, 2));
  const double nx = (static_cast<double>(this->height(2, 2)) - c) * 4.0;
  const double ny = (static_cast<double>(this->height(3, 1)) - c) * 4.0;
  const double k = 1.0 / (std::sqrt(nx * nx + ny * ny + c * c) + 0.00001);
  EXPECT_EQ(calls[2].x, static_cast<PF_Fixed>((3.0 + nx * k) * 65536.0));
  EXPECT_EQ(calls[2].y, static_cast<PF_Fixed>((2.0 + ny * k) * 65536.0));
}

TYPED_TEST(SurfacePixelTest, NoSurfaceClearsAlphaOnly) {
  this->height(2, 3) = -0.1f;
  this->height(1, 3) = -0.2f;
  this->height(2, 2) = -0.3f;
  ASSERT_EQ(this->Run(2, 3), PF_Err_NONE);
  EXPECT_TRUE(this->host_.calls.empty());
  EXPECT_EQ(this->out_.alpha, 0);
  EXPECT_EQ(this->out_.red, 8);
  EXPECT_EQ(this->out_.green, 9);
  EXPECT_EQ(this->out_.blue, 10);
}

TYPED_TEST(SurfacePixelTest, RimFadesAlphaByTheShareAboveZero) {
  const double full = TypeParam::kFull;
  const struct {
    float c, l, u;
    double expected_alpha;
  } cases[] = {
      {-0.5f, 0.0f, -0.5f, 0.0},  // a neighbour exactly at 0 draws the pixel, faded to 0
      {0.5f, -0.5f, 0.5f, std::trunc(full * 0.5 / 1.00001)},
      {0.25f, 0.25f, -0.75f, std::trunc(full * 0.25 / 1.00001)},
      {0.0f, -1.0f, -1.0f, 0.0},
      {0.3f, 0.3f, 0.3f, full},  // no negative height: no fade
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    this->height(1, 1) = c.c;
    this->height(0, 1) = c.l;
    this->height(1, 0) = c.u;
    this->host_.calls.clear();
    ASSERT_EQ(this->Run(1, 1), PF_Err_NONE);
    EXPECT_EQ(this->host_.calls.size(), 1u);
    EXPECT_EQ(this->out_.alpha, static_cast<A_long>(c.expected_alpha));
  }
}

TYPED_TEST(SurfacePixelTest, HighQualityFlatSamplesOnePixel) {
  this->state_.high_quality = 1;
  ASSERT_EQ(this->Run(5, 4), PF_Err_NONE);
  ASSERT_EQ(this->host_.calls.size(), 1u);
  const SampleCall& call = this->host_.calls[0];
  EXPECT_EQ(call.pb.x_radius, 32768);
  EXPECT_EQ(call.pb.y_radius, 32768);
  EXPECT_EQ(call.pb.area, 65536);
  EXPECT_EQ(call.x, 5 << 16);
  EXPECT_EQ(call.y, 4 << 16);
  // The record's block stays as it was.
  EXPECT_EQ(this->state_.samp_pb.x_radius, 0);
}

TYPED_TEST(SurfacePixelTest, HighQualityRadiusFollowsTheSlope) {
  this->state_.high_quality = 1;
  this->state_.displace_scale = 8.0;
  // A step down between columns 2 and 3: a slope along x only at (3, 2).
  for (A_long y = 0; y < kHeight; ++y) {
    for (A_long x = 3; x < kWidth; ++x) this->height(x, y) = 0.2f;
  }
  ASSERT_EQ(this->Run(3, 2), PF_Err_NONE);
  ASSERT_EQ(this->host_.calls.size(), 1u);
  const double nx = (0.5 - static_cast<double>(0.2f)) * 4.0;
  const double c = static_cast<double>(0.2f);
  const double rx = std::fabs(8.0 * nx / (std::sqrt(nx * nx + c * c) + 0.00001)) * 0.25;
  const auto x_radius = static_cast<PF_Fixed>(rx * 65536.0 + 32768.0);
  const SampleCall& call = this->host_.calls[0];
  EXPECT_EQ(call.pb.x_radius, x_radius);
  EXPECT_EQ(call.pb.y_radius, 32768);
  EXPECT_EQ(call.pb.area,
            4 * static_cast<PF_Fixed>(static_cast<double>(x_radius) * 32768.0 / 65536.0));
}

TYPED_TEST(SurfacePixelTest, HighQualityRadiusIsCappedAt64LayerUnits) {
  this->state_.high_quality = 1;
  this->state_.displace_scale = 1000.0;
  this->state_.extent_x = 999.0;  // room for the widest radius
  this->state_.extent_y = 999.0;
  this->height(3, 2) = 0.01f;
  this->height(2, 2) = 1.0f;
  ASSERT_EQ(this->Run(3, 2), PF_Err_NONE);
  ASSERT_EQ(this->host_.calls.size(), 1u);
  EXPECT_EQ(this->host_.calls[0].pb.x_radius, 64 * 65536 + 32768);
}

// Pixels half as wide as high double the horizontal fixed radius; with both
// radii at their cap the area no longer fits 32 bits and is held at the top.
TYPED_TEST(SurfacePixelTest, HighQualityAreaOfNarrowPixelsStaysInRange) {
  this->state_.high_quality = 1;
  this->state_.displace_scale = 1000.0;
  this->state_.extent_x = 999.0;
  this->state_.extent_y = 999.0;
  this->state_.fixed_scale_x = 2.0 * 65536.0;
  this->height(3, 2) = 0.01f;
  this->height(2, 2) = 1.0f;
  this->height(3, 1) = 1.0f;
  ASSERT_EQ(this->Run(3, 2), PF_Err_NONE);
  ASSERT_EQ(this->host_.calls.size(), 1u);
  const SampleCall& call = this->host_.calls[0];
  EXPECT_EQ(call.pb.x_radius, 64 * 131072 + 32768);
  EXPECT_EQ(call.pb.y_radius, 64 * 65536 + 32768);
  EXPECT_EQ(call.pb.area, std::numeric_limits<PF_Fixed>::max());
}

TYPED_TEST(SurfacePixelTest, HighQualityWithoutRoomLeavesThePixel) {
  this->state_.high_quality = 1;
  this->state_.displace_scale = 100.0;
  this->height(3, 2) = 0.01f;
  this->height(2, 2) = 1.0f;  // steep: rx = 25 layer units on a 7-unit extent
  ASSERT_EQ(this->Run(3, 2), PF_Err_NONE);
  EXPECT_TRUE(this->host_.calls.empty());
  EXPECT_EQ(this->out_.alpha, 7);
  EXPECT_EQ(this->out_.red, 8);
  EXPECT_EQ(this->out_.green, 9);
  EXPECT_EQ(this->out_.blue, 10);
}

// A layer one pixel across has no tile period in high quality; it is read as
// in normal quality, not left unwritten.
TYPED_TEST(SurfacePixelTest, HighQualitySingleColumnOrRowReadsAsNormalQuality) {
  const struct {
    const char* shape;
    A_long width, height, x, y;
  } cases[] = {{"one column", 1, kHeight, 0, 3}, {"one row", kWidth, 1, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    this->field_.width = c.width;
    this->field_.height = c.height;
    this->state_.extent_x = c.width - 1;
    this->state_.extent_y = c.height - 1;
    this->state_.displace_scale = 4.0;
    // A slope along the layer's long side.
    for (A_long i = 0; i < std::max(c.width, c.height); ++i) {
      this->height(c.width == 1 ? 0 : i, c.width == 1 ? i : 0) =
          0.2f + 0.1f * static_cast<float>(i);
    }
    std::vector<decltype(this->out_)> outs;
    for (const bool high : {false, true}) {
      this->state_.high_quality = high ? 1 : 0;
      this->out_ = {7, 8, 9, 10};
      ASSERT_EQ(this->Run(c.x, c.y), PF_Err_NONE);
      outs.push_back(this->out_);
    }
    ASSERT_EQ(this->host_.calls.size(), 2u);
    const SampleCall& normal = this->host_.calls[0];
    const SampleCall& high = this->host_.calls[1];
    EXPECT_EQ(high.x, normal.x);
    EXPECT_EQ(high.y, normal.y);
    EXPECT_EQ(high.pb.x_radius, normal.pb.x_radius);
    EXPECT_EQ(high.pb.area, normal.pb.area);
    EXPECT_EQ(outs[1].alpha, outs[0].alpha);
    EXPECT_EQ(outs[1].red, outs[0].red);
    EXPECT_EQ(outs[1].blue, outs[0].blue);
    this->host_.calls.clear();
  }
}

TYPED_TEST(SurfacePixelTest, ShadedChannelsAreClamped) {
  const A_long full = TypeParam::kFull;
  using Channel = decltype(this->out_.red);
  // Alpha a third, red full, green two thirds, blue 0.
  TypeParam::SetSampled(this->host_, {static_cast<Channel>(full / 3), static_cast<Channel>(full),
                                      static_cast<Channel>(full * 2 / 3), 0});
  const struct {
    double gain;
    A_long red, green, blue;
  } cases[] = {
      {2.0, full, full, 0},  // at or above full is stored as full
      {1000.0, full, full, 0},
      {-1.0, 0, 0, 0},  // at or below zero as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    this->SetGain(c.gain);
    ASSERT_EQ(this->Run(2, 2), PF_Err_NONE);
    EXPECT_EQ(this->out_.red, c.red);
    EXPECT_EQ(this->out_.green, c.green);
    EXPECT_EQ(this->out_.blue, c.blue);
    EXPECT_EQ(this->out_.alpha, full / 3);
  }
}

TYPED_TEST(SurfacePixelTest, SamplerStatusComesBackAfterThePixelIsFinished) {
  this->host_.status = PF_Err_INTERNAL_STRUCT_DAMAGED;
  this->SetGain(0.5);
  this->height(1, 1) = 0.5f;
  this->height(0, 1) = -0.5f;
  EXPECT_EQ(this->Run(1, 1), PF_Err_INTERNAL_STRUCT_DAMAGED);
  const auto sampled = TypeParam::Sampled(this->host_);
  EXPECT_EQ(this->out_.red, static_cast<A_long>(sampled.red * 0.5));
  EXPECT_LT(this->out_.alpha, sampled.alpha);  // rim-faded too
}

// ---- the surface function against its steps, with visible inputs ------------------

// The steps of one pixel written out plainly: what the sampler is asked and
// what Shade is handed.
struct ExpectedPixel {
  bool sampled;
  PF_Fixed fx, fy;
  PF_SampPB pb;
  Vec3 normal;
  double x, y;  // layer units, undisplaced
};

ExpectedPixel Expected(const SurfaceRenderState& s, double c, double l, double u, A_long x,
                       A_long y) {
  ExpectedPixel e{};
  const double nx = (l - c) * s.slope_gain_x;
  const double ny = (u - c) * s.slope_gain_y;
  const double k = 1.0 / (std::sqrt(nx * nx + ny * ny + c * c) + 0.00001);
  e.normal = {nx * k, ny * k, c * k};
  const double dx = s.displace_scale * e.normal.x;
  const double dy = s.displace_scale * e.normal.y;
  double rx = 0.0;
  double ry = 0.0;
  e.pb = s.samp_pb;
  if (s.high_quality != 0) {
    rx = std::min(std::fabs(dx) * 0.25, 64.0);
    ry = std::min(std::fabs(dy) * 0.25, 64.0);
    e.pb.x_radius = static_cast<PF_Fixed>(rx * s.fixed_scale_x + 32768.0);
    e.pb.y_radius = static_cast<PF_Fixed>(ry * s.fixed_scale_y + 32768.0);
    e.pb.area = 4 * static_cast<PF_Fixed>(static_cast<double>(e.pb.x_radius) *
                                          static_cast<double>(e.pb.y_radius) / 65536.0);
  }
  const double px = s.extent_x - 2.0 * rx;
  const double py = s.extent_y - 2.0 * ry;
  e.sampled = px >= 1.0 && py >= 1.0;
  e.x = x * s.layer_scale_x;
  e.y = y * s.layer_scale_y;
  e.fx = static_cast<PF_Fixed>(MirrorPosition(e.x + dx, px, rx, s.extent_x) * s.fixed_scale_x);
  e.fy = static_cast<PF_Fixed>(MirrorPosition(e.y + dy, py, ry, s.extent_y) * s.fixed_scale_y);
  return e;
}

// A shaded value as a channel: clamped, then truncated.
A_long Channel(double value, double full) {
  const double v = value * full;
  if (v <= 0.0) return 0;
  if (v >= full) return static_cast<A_long>(full);
  return static_cast<A_long>(v);
}

// Buffer pixels to layer units as a downsampled, non-square host gives them.
struct Scale {
  const char* name;
  double dsx, dsy, par;
  double displace_scale;  // large enough that the corner pixel's read wraps on both axes
};

TYPED_TEST(SurfacePixelTest, SamplesAndShadesAsItsStepsSay) {
  const double full = TypeParam::kFull;
  const Scale scales[] = {{"unit", 1.0, 1.0, 1.0, 3.0},
                          {"half x, third y, 4:5", 0.5, 1.0 / 3.0, 0.8, 12.0}};
  // A point light close over the image shows the position Shade is given; a
  // front light shows the normal's z. Both highlight, so the whole normal counts.
  const LightSource lights[] = {
      {kLightKindPoint, {0.9, 0.7, 0.5}, {0.0, 0.0, 1.0}, {2.5, 1.5, 3.0}, 0.0, 0.0},
      {kLightKindDistant, {0.8, 0.8, 0.9}, {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 0.0, 0.0}};
  // A slope falling to the left and down the rows at an interior pixel and at
  // the corner one, then a rim: with a hole left of the interior pixel, and the
  // pixel a hole beside the surface (its normal points below the image).
  enum Hole { kNoHole, kLeftHole, kOwnHole };
  const struct {
    A_long x, y;
    Hole hole;
  } pixels[] = {{4, 3, kNoHole}, {1, 5, kNoHole}, {4, 3, kLeftHole}, {4, 3, kOwnHole}};

  for (const Scale& scale : scales) {
    SCOPED_TRACE(scale.name);
    SurfaceRenderState& s = this->state_;
    s.layer_scale_x = scale.par / scale.dsx;
    s.layer_scale_y = 1.0 / scale.dsy;
    s.fixed_scale_x = 65536.0 * scale.dsx / scale.par;
    s.fixed_scale_y = 65536.0 * scale.dsy;
    s.slope_gain_x = 4.0 * scale.dsx / scale.par;
    s.slope_gain_y = 4.0 * scale.dsy;
    s.extent_x = kWidth * s.layer_scale_x - 1.0;
    s.extent_y = kHeight * s.layer_scale_y - 1.0;
    s.displace_scale = scale.displace_scale;
    for (const LightSource& light : lights) {
      SCOPED_TRACE(light.type);
      auto model = std::make_unique<ShadingModel>(&this->in_data_, 0.2, 0.7, 0.6, 0.3, 8.0);
      model->AddAmbient({1.0, 1.0, 1.0});
      model->AddLight(light);
      s.shading = model.get();
      for (const A_u_char quality : {A_u_char{0}, A_u_char{1}}) {
        SCOPED_TRACE(quality);
        s.high_quality = quality;
        for (const auto& p : pixels) {
          SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + " hole " +
                       std::to_string(p.hole));
          for (A_long y = 0; y < kHeight; ++y) {
            for (A_long x = 0; x < kWidth; ++x) {
              this->height(x, y) =
                  0.6f + 0.08f * static_cast<float>(x) - 0.06f * static_cast<float>(y);
            }
          }
          if (p.hole == kLeftHole) this->height(p.x - 1, p.y) = -0.2f;
          if (p.hole == kOwnHole) this->height(p.x, p.y) = -0.2f;
          const double c = static_cast<double>(this->height(p.x, p.y));
          const double l = static_cast<double>(this->height(p.x - 1, p.y));
          const double u = static_cast<double>(this->height(p.x, p.y - 1));
          const ExpectedPixel e = Expected(s, c, l, u, p.x, p.y);
          ASSERT_TRUE(e.sampled);

          this->host_.calls.clear();
          ASSERT_EQ(this->Run(p.x, p.y), PF_Err_NONE);
          ASSERT_EQ(this->host_.calls.size(), 1u);
          const SampleCall& call = this->host_.calls[0];
          EXPECT_EQ(call.x, e.fx);
          EXPECT_EQ(call.y, e.fy);
          EXPECT_EQ(call.pb.x_radius, e.pb.x_radius);
          EXPECT_EQ(call.pb.y_radius, e.pb.y_radius);
          EXPECT_EQ(call.pb.area, e.pb.area);

          const auto sampled = TypeParam::Sampled(this->host_);
          const Rgb lit = model->Shade(
              {sampled.red / full, sampled.green / full, sampled.blue / full}, e.normal, e.x, e.y);
          EXPECT_EQ(this->out_.red, Channel(lit.red, full));
          EXPECT_EQ(this->out_.green, Channel(lit.green, full));
          EXPECT_EQ(this->out_.blue, Channel(lit.blue, full));
          const double hmax = std::max({c, l, u});
          const double hmin = std::min({c, l, u});
          const auto alpha = static_cast<A_long>(
              p.hole != kNoHole ? std::trunc(sampled.alpha * hmax / (hmax - hmin + 0.00001))
                                : sampled.alpha);
          EXPECT_EQ(this->out_.alpha, alpha);
        }
      }
    }
  }
}

// Shaded values between two channel steps are truncated, not rounded.
TYPED_TEST(SurfacePixelTest, ShadedValuesAreTruncatedToChannels) {
  const A_long red = TypeParam::Sampled(this->host_).red;
  // Puts red three quarters of the way between two steps, green a quarter.
  const double gain = (static_cast<double>(red / 2) + 0.75) / red;
  this->SetGain(gain);
  ASSERT_EQ(this->Run(2, 2), PF_Err_NONE);
  EXPECT_EQ(this->out_.red, red / 2);
  const A_long green = TypeParam::Sampled(this->host_).green;
  EXPECT_EQ(this->out_.green, static_cast<A_long>(green * gain));
}

// ---- the frame record --------------------------------------------------------------------

struct StateCase {
  const char* name;
  PF_RationalScale downsample_x, downsample_y, pixel_aspect;
  A_long width, height;  // buffer pixels
  A_long rowbytes;
  bool high_quality;
  double displace_scale, extent_x, extent_y, layer_scale_x, layer_scale_y, fixed_scale_x,
      fixed_scale_y, slope_gain_x, slope_gain_y;
};

// Worked numbers: a 960 x 540 input at half resolution is 1920 x 1080 layer
// units; a 720 x 486 input with 9:10 pixels is 648 x 486, a diagonal of 810.
// clang-format off
const StateCase kStateCases[] = {
    {"half resolution", {1, 2}, {1, 2}, {1, 1}, 960, 540, 960 * 4 + 16, true,
     0.1 * std::sqrt(1920.0 * 1920.0 + 1080.0 * 1080.0), 1919, 1079, 2, 2, 32768, 32768, 2, 2},
    {"9:10 pixels", {1, 1}, {1, 1}, {9, 10}, 720, 486, 720 * 4 + 48, false, 81, 647, 485, 0.9, 1,
     65536.0 * 10 / 9, 65536, 40.0 / 9, 4},
};
// clang-format on

TEST(SurfaceRenderStateTest, HoldsTheWorkedNumbers) {
  for (const StateCase& c : kStateCases) {
    SCOPED_TRACE(c.name);
    PF_UtilCallbacks utils{};
    utils.ansi.sqrt = Sqrt;
    PF_InData in_data{};
    in_data.utils = &utils;
    in_data.downsample_x = c.downsample_x;
    in_data.downsample_y = c.downsample_y;
    in_data.pixel_aspect_ratio = c.pixel_aspect;
    PF_LayerDef input{};
    input.width = c.width;
    input.height = c.height;
    PF_EffectWorld heights{};
    heights.rowbytes = c.rowbytes;
    ShadingModel model(&in_data, 0.75, 0.25, 1.0, 1.0, 40.0);

    const SurfaceRenderState s = MakeSurfaceRenderState(&in_data, ComputeScaleFactors(in_data),
                                                        &input, &heights, &model, c.high_quality);
    EXPECT_EQ(s.shading, &model);
    EXPECT_DOUBLE_EQ(s.displace_scale, c.displace_scale);
    EXPECT_EQ(s.high_quality, c.high_quality ? 1 : 0);
    EXPECT_EQ(s.height_world, &heights);
    EXPECT_EQ(s.height_stride, c.rowbytes / 4);
    EXPECT_DOUBLE_EQ(s.extent_x, c.extent_x);
    EXPECT_DOUBLE_EQ(s.extent_y, c.extent_y);
    EXPECT_DOUBLE_EQ(s.layer_scale_x, c.layer_scale_x);
    EXPECT_DOUBLE_EQ(s.layer_scale_y, c.layer_scale_y);
    EXPECT_DOUBLE_EQ(s.fixed_scale_x, c.fixed_scale_x);
    EXPECT_DOUBLE_EQ(s.fixed_scale_y, c.fixed_scale_y);
    EXPECT_DOUBLE_EQ(s.slope_gain_x, c.slope_gain_x);
    EXPECT_DOUBLE_EQ(s.slope_gain_y, c.slope_gain_y);
    EXPECT_EQ(s.samp_pb.src, &input);
    EXPECT_EQ(s.samp_pb.x_radius, 0);
    EXPECT_EQ(s.samp_pb.y_radius, 0);
    EXPECT_EQ(s.samp_pb.area, 0);
    EXPECT_EQ(s.in_data, &in_data);
  }
}

}  // namespace
}  // namespace vox
