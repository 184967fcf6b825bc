// The shading model: its light slots, the worked lighting examples and the spot cone.
#include "shading/shading_model.h"

#include <ostream>
#include <gtest/gtest.h>

#include <cmath>

namespace vox {
namespace {

// Host math callbacks that count how often the model reaches them.
int g_pow_calls = 0;
int g_sqrt_calls = 0;
// SetUp resets the two counters but not these two values, so they mean something only once a test
// has seen g_pow_calls rise.
double g_last_pow_base = 0.0;
double g_last_pow_exponent = 0.0;

double CountedPow(double base, double exponent) {
  ++g_pow_calls;
  g_last_pow_base = base;
  g_last_pow_exponent = exponent;
  return std::pow(base, exponent);
}
double CountedSqrt(double value) {
  ++g_sqrt_calls;
  return std::sqrt(value);
}
double Cos(double v) {
  return std::cos(v);
}
double Sin(double v) {
  return std::sin(v);
}

constexpr Rgb kWhite{1.0, 1.0, 1.0};
constexpr Vec3 kFacing{0.0, 0.0, 1.0};

// The light starts value-initialised, so a field not set here, such as position or the cone
// cosines, holds its default and not a leftover value.
LightSource Distant(Vec3 direction, Rgb color = kWhite) {
  LightSource light{};
  light.type = kLightKindDistant;
  light.color = color;
  light.direction = direction;
  return light;
}

LightSource Point(Vec3 position, Rgb color = kWhite) {
  LightSource light{};
  light.type = kLightKindPoint;
  light.color = color;
  light.position = position;
  return light;
}

void ExpectRgbNear(const Rgb& actual, const Rgb& expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual.red, expected.red, tolerance);
  EXPECT_NEAR(actual.green, expected.green, tolerance);
  EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

class ShadingModelTest : public ::testing::Test {
 protected:
  // The model reaches pow, sqrt, cos and sin through this table, so it must be filled before a
  // test shades. The counters are globals that outlive a fixture; without the reset, counts from
  // an earlier test in the same process would add to this one's.
  void SetUp() override {
    utils_.ansi.pow = CountedPow;
    utils_.ansi.sqrt = CountedSqrt;
    utils_.ansi.cos = Cos;
    utils_.ansi.sin = Sin;
    in_data_.utils = &utils_;
    g_pow_calls = 0;
    g_sqrt_calls = 0;
  }

  ShadingModel Make(double ambient, double diffuse, double specular, double metal,
                    double exponent) {
    return ShadingModel(&in_data_, ambient, diffuse, specular, metal, exponent);
  }

  // Each model made by Make gets a pointer to in_data_, which in turn points to utils_. Both are
  // fixture members so that they outlive the models in a test body.
  PF_UtilCallbacks utils_{};
  PF_InData in_data_{};
};

TEST_F(ShadingModelTest, NoLightGivesBlack) {
  // The ambient coefficient of 0.75 has no effect here, because no ambient light was added.
  const ShadingModel model = Make(0.75, 0.25, 1.0, 0.5, 40.0);
  ExpectRgbNear(model.Shade({0.5, 0.2, 0.8}, kFacing, 3.0, 4.0), {0.0, 0.0, 0.0});
  EXPECT_FALSE(model.ambient_set());
}

// One metal value with the colour it should give. Metal 1 tints the highlight with the surface
// colour and metal 0 leaves it the colour of the light.
struct WorkedCase {
  const char* name;
  double metal;
  Rgb expected;
};
void PrintTo(const WorkedCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkedExampleTest : public ShadingModelTest,
                          public ::testing::WithParamInterface<WorkedCase> {};

// White ambient and one white distant light straight in front: D = 1, s = 1.
TEST_P(WorkedExampleTest, AmbientDiffuseAndSpecular) {
  // For red, ambient and diffuse give 0.75 * 0.5 + 0.25 * 0.5 = 0.5. The highlight adds 1.0 * 0.5
  // with metal 1, making 1.0, or the full 1.0 with metal 0, making 1.5.
  ShadingModel model = Make(0.75, 0.25, 1.0, GetParam().metal, 40.0);
  model.AddAmbient(kWhite);
  ASSERT_TRUE(model.AddLight(Distant({0.0, 0.0, 1.0})));
  ExpectRgbNear(model.Shade({0.5, 0.2, 0.8}, kFacing, 0.0, 0.0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Metal, WorkedExampleTest,
                         ::testing::Values(WorkedCase{"Tinted", 1.0, {1.0, 0.4, 1.6}},
                                           WorkedCase{"LightColoured", 0.0, {1.5, 1.2, 1.8}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ShadingModelTest, HighlightIsRaisedToTheExponentThroughTheHost) {
  ShadingModel model = Make(0.0, 0.0, 1.0, 0.0, 40.0);
  // The direction already has unit length. Mirrored about the normal (0, 0, 1) it keeps z = 0.8,
  // which is the cosine to the viewer, so the highlight is 0.8^40, about 0.000132923.
  model.AddLight(Distant({0.6, 0.0, 0.8}));
  const Rgb out = model.Shade(kWhite, kFacing, 0.0, 0.0);
  EXPECT_NEAR(out.red, 0.000132923, 1e-9);
  EXPECT_EQ(g_pow_calls, 1);
  EXPECT_NEAR(g_last_pow_base, 0.8, 1e-15);
  EXPECT_EQ(g_last_pow_exponent, 40.0);
}

// A light from behind the image gives a surface seen edge-on no diffuse light,
// but the mirrored direction still meets the viewer.
TEST_F(ShadingModelTest, LightFromBehindGivesFullHighlightWithoutDiffuse) {
  // With N = (1, 0, 0) and L = (0, 0, -1), N.L is 0, so the diffuse term vanishes. The mirrored
  // direction 2(N.L)N - L is (0, 0, 1), so s = 1 and the highlight is full.
  ShadingModel model = Make(0.0, 1.0, 1.0, 0.0, 40.0);
  model.AddLight(Distant({0.0, 0.0, -1.0}));
  ExpectRgbNear(model.Shade({0.5, 0.5, 0.5}, {1.0, 0.0, 0.0}, 0.0, 0.0), kWhite);
}

TEST_F(ShadingModelTest, SlotsHoldNineteenLitLightsAndBlackOnesTakeNone) {
  ShadingModel model = Make(0.0, 1.0, 0.0, 0.0, 40.0);
  // A black light is accepted and counted as offered, yet it uses no slot, so all 19 remain for
  // the loop below.
  EXPECT_TRUE(model.AddLight(Distant(kFacing, {0.0, 0.0, 0.0})));
  EXPECT_EQ(model.light_count(), 0);
  EXPECT_EQ(model.lights_offered(), 1);
  for (int i = 0; i < ShadingModel::kMaxLights; ++i) {
    ASSERT_TRUE(model.AddLight(Distant(kFacing)));
  }
  // Once the slots are full even a black light is refused, though both still count as offered: 1 +
  // 19 + 2 = 22.
  EXPECT_FALSE(model.AddLight(Distant(kFacing, {100.0, 100.0, 100.0})));
  EXPECT_FALSE(model.AddLight(Distant(kFacing, {0.0, 0.0, 0.0})));
  EXPECT_EQ(model.light_count(), 19);
  EXPECT_EQ(model.lights_offered(), 22);
  // Each stored light adds 1.0 * 0.5, so 19 of them give 9.5. Had the refused light of 100 been
  // stored, it would add 50 more.
  ExpectRgbNear(model.Shade({0.5, 0.5, 0.5}, kFacing, 0.0, 0.0), {9.5, 9.5, 9.5});
}

TEST_F(ShadingModelTest, OfferedCountHoldsAtItsTopInsteadOfWrapping) {
  ShadingModel model = Make(0.0, 1.0, 0.0, 0.0, 40.0);
  // This is one offer more than 65535, so a 16-bit count that wrapped would read 0 here.
  for (int i = 0; i < 65536; ++i) model.AddLight(Distant(kFacing));
  EXPECT_EQ(model.lights_offered(), 65535);
  EXPECT_EQ(model.light_count(), 19);
}

TEST_F(ShadingModelTest, SlotFormsTheCoefficientProductsOnce) {
  ShadingModel model = Make(0.0, 0.25, 0.5, 0.0, 40.0);
  // A single faint channel is enough to take a slot, which puts the light under test in slot 1 and
  // shows that slots fill in order.
  EXPECT_TRUE(model.AddLight(Distant(kFacing, {0.0, 0.0, 0.001})));
  EXPECT_TRUE(model.AddLight(Distant(kFacing, {0.5, -0.5, 2.0})));
  ASSERT_EQ(model.light_count(), 2);
  const LightSlot& slot = model.slot(1);
  // The factors are powers of two, so the products are exact and can be compared without a
  // tolerance. Diffuse keeps the sign, 0.25 * -0.5 = -0.125, while the specular product of a
  // negative channel is held at 0.
  EXPECT_EQ(slot.diffuse_color.red, 0.125);
  EXPECT_EQ(slot.diffuse_color.green, -0.125);
  EXPECT_EQ(slot.diffuse_color.blue, 0.5);
  EXPECT_EQ(slot.specular_color.red, 0.25);
  EXPECT_EQ(slot.specular_color.green, 0.0);
  EXPECT_EQ(slot.specular_color.blue, 1.0);
}

// A negative channel darkens through the diffuse term and never highlights.
TEST_F(ShadingModelTest, NegativeChannelDarkensWithoutHighlight) {
  // Red gets 0.5 + 0.25 + 1.0 = 1.75. Green gets 0.5 - 0.25 = 0.25, with no highlight added or
  // subtracted.
  ShadingModel model = Make(0.5, 0.25, 1.0, 0.0, 40.0);
  model.AddAmbient(kWhite);
  model.AddLight(Distant(kFacing, {1.0, -1.0, 1.0}));
  ExpectRgbNear(model.Shade(kWhite, kFacing, 0.0, 0.0), {1.75, 0.25, 1.75});
}

TEST_F(ShadingModelTest, UnknownLightTypeLightsNothing) {
  ShadingModel model = Make(0.0, 1.0, 1.0, 0.0, 40.0);
  LightSource light = Distant(kFacing);
  light.type = 4;
  // The type is not checked on entry: the light is accepted, and it is Shade that gets nothing
  // from it.
  EXPECT_TRUE(model.AddLight(light));
  ExpectRgbNear(model.Shade(kWhite, kFacing, 0.0, 0.0), {0.0, 0.0, 0.0});
}

TEST_F(ShadingModelTest, ExponentHasAFloorOfOneHalf) {
  const struct {
    double given, stored;
  } cases[] = {{0.3, 0.5}, {0.5, 0.5}, {-2.0, 0.5}, {0.51, 0.51}, {40.0, 40.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Make(0.0, 0.0, 0.0, 0.0, c.given).exponent(), c.stored) << c.given;
  }
}

// The guard on the distance leaves L a little short of unit length.
TEST_F(ShadingModelTest, PointLightStraightAbove) {
  ShadingModel model = Make(0.0, 1.0, 0.0, 0.0, 40.0);
  // The light is 2 above the pixel, so the z of L is 2 / (2 + 0.00001), and with a white surface
  // and coefficient 1 that is the result itself. Finding the distance takes the single sqrt call,
  // and pow is still called once although the specular coefficient is 0.
  model.AddLight(Point({3.0, 4.0, 2.0}));
  const Rgb out = model.Shade(kWhite, kFacing, 3.0, 4.0);
  EXPECT_EQ(out.red, 2.0 / (2.0 + 0.00001));
  EXPECT_LT(out.red, 1.0);
  EXPECT_EQ(g_sqrt_calls, 1);
  EXPECT_EQ(g_pow_calls, 1);
}

// A cosine falls as its angle grows, so the outer offset is below the inner one. A negative factor
// is kept apart from 0 because a light outside the cone skips pow, while one exactly on the outer
// edge still calls it.
struct ConeCase {
  const char* name;
  double outer_offset;  // cone cosines relative to c, the cosine at the pixel
  double inner_offset;
  double factor;  // expected cone factor f; negative: the light adds nothing at all
};
void PrintTo(const ConeCase& c, std::ostream* os) {
  *os << c.name;
}

class SpotConeTest : public ShadingModelTest, public ::testing::WithParamInterface<ConeCase> {};

// A spot shining straight down from (0, 0, 10) onto the pixel at (3, 4).
TEST_P(SpotConeTest, ConeFactorScalesDiffuseAndSpecular) {
  const ConeCase& cone = GetParam();
  const double exponent = 4.0;
  ShadingModel model = Make(0.0, 1.0, 1.0, 0.0, exponent);
  // The distance is sqrt(9 + 16 + 100), so c is about 0.894. It must carry the same 0.00001 guard
  // as the model, or the cases with an offset of 0 would not land exactly on a cone edge.
  const double c = 10.0 / (std::sqrt(125.0) + 0.00001);
  LightSource spot = Point({0.0, 0.0, 10.0});
  spot.type = kLightKindSpot;
  // The direction points from the surface back towards the light, so a spot shining down has a
  // positive z.
  spot.direction = {0.0, 0.0, 1.0};
  spot.cone_outer = c + cone.outer_offset;
  spot.cone_inner = c + cone.inner_offset;
  model.AddLight(spot);

  const Rgb out = model.Shade(kWhite, kFacing, 3.0, 4.0);
  // Facing the viewer, n = s = c.
  const double f = cone.factor < 0.0 ? 0.0 : cone.factor;
  EXPECT_NEAR(out.red, f * c + f * std::pow(c, exponent), 1e-12);
  EXPECT_EQ(g_pow_calls, cone.factor < 0.0 ? 0 : 1);
}

// Between the edges the factor follows t * t * (3 - 2t), with t the position from outer to inner
// cosine. For QuarterWay t = 0.05 / 0.2 = 0.25, giving 0.0625 * 2.5 = 0.15625.
INSTANTIATE_TEST_SUITE_P(Cases, SpotConeTest,
                         ::testing::Values(ConeCase{"Outside", 0.01, 0.02, -1.0},
                                           ConeCase{"OnOuterEdge", 0.0, 0.1, 0.0},
                                           ConeCase{"Halfway", -0.1, 0.1, 0.5},
                                           ConeCase{"QuarterWay", -0.05, 0.15, 0.15625},
                                           ConeCase{"OnInnerEdge", -0.1, 0.0, 1.0},
                                           ConeCase{"Inside", -0.2, -0.1, 1.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A zero cone angle never lights, even straight below the spot.
TEST_F(ShadingModelTest, ZeroConeAngleLightsNothing) {
  ShadingModel model = Make(0.0, 1.0, 1.0, 0.0, 40.0);
  LightSource spot = Point({3.0, 4.0, 10.0});
  spot.type = kLightKindSpot;
  spot.direction = {0.0, 0.0, 1.0};
  // A cone angle of zero has cosine 1. The distance guard keeps the cosine at the pixel at 10 /
  // (10 + 0.00001), just below 1, so the pixel counts as outside.
  spot.cone_outer = 1.0;
  spot.cone_inner = 1.0;
  model.AddLight(spot);
  ExpectRgbNear(model.Shade(kWhite, kFacing, 3.0, 4.0), {0.0, 0.0, 0.0});
}

}  // namespace
}  // namespace vox
