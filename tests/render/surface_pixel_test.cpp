// The surface function on a hand-filled frame record: heights, normals, mirrored
// tiling, sampling block, shading, clamping and the rim fade, at both depths.
#include "render/surface_pixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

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

}  // namespace
}  // namespace vox
