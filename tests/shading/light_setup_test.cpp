// The light setup through the software host: the effect light from the
// parameters, the composition's lights and the fall-back between the two.
#include "shading/light_setup.h"

#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/composition.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "effect/scale_factors.h"
#include "effect/effect_context.h"
#include "effect/failure.h"
#include "effect/param_table.h"

namespace vox {
namespace {

using host::AegpFunction;
using host::Layer;

// Radians in one degree, for the expected cone cosines.
constexpr double kDegree = 0.017453292519943295;
constexpr Rgb kWhite{1.0, 1.0, 1.0};
constexpr Vec3 kFacing{0.0, 0.0, 1.0};
// The members run alpha, red, green, blue, so the first 1.0 is alpha, and the red light below has
// its second and not its first member to thank for its colour.
constexpr AEGP_ColorVal kWhiteLight{1.0, 1.0, 1.0, 1.0};
constexpr AEGP_ColorVal kRedLight{1.0, 1.0, 0.0, 0.0};

// Builds the parameter as it stands before a user touches it: the table's default becomes the
// current value. Starting from a zeroed struct matters, because types that the switch does not
// name get only their id and type.
PF_ParamDef DefaultParam(const ParamSpec& entry) {
  PF_ParamDef def{};
  def.uu.id = entry.id;
  def.param_type = entry.type;
  switch (entry.type) {
    case PF_Param_FIX_SLIDER:
      def.u.fd.value = entry.slider.dephault;
      break;
    case PF_Param_POPUP:
      def.u.pd.value = entry.popup.dephault;
      break;
    case PF_Param_COLOR:
      def.u.cd.value = entry.color;
      break;
    case PF_Param_ANGLE:
      def.u.ad.value = entry.angle;
      break;
    // A layer parameter gets only its default here; no value is set.
    case PF_Param_LAYER:
      def.u.ld.dephault = entry.layer_dephault;
      break;
    default:
      break;
  }
  return def;
}

void ExpectVecNear(const Vec3& actual, const Vec3& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectRgbNear(const Rgb& actual, const Rgb& expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual.red, expected.red, tolerance);
  EXPECT_NEAR(actual.green, expected.green, tolerance);
  EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

// Fields of two models that a render can tell apart.
void ExpectSameLighting(const ShadingModel& actual, const ShadingModel& expected) {
  EXPECT_EQ(actual.ambient_set(), expected.ambient_set());
  ExpectRgbNear(actual.ambient_light(), expected.ambient_light(), 0.0);
  // A failed assertion leaves only this helper, not the calling test, but that is enough to keep
  // the loop from asking for a slot that one of the models lacks.
  ASSERT_EQ(actual.light_count(), expected.light_count());
  for (std::uint16_t i = 0; i < actual.light_count(); ++i) {
    const LightSlot& a = actual.slot(i);
    const LightSlot& e = expected.slot(i);
    EXPECT_EQ(a.type, e.type);
    ExpectRgbNear(a.diffuse_color, e.diffuse_color, 0.0);
    ExpectRgbNear(a.specular_color, e.specular_color, 0.0);
    ExpectVecNear(a.direction, e.direction, 0.0);
    ExpectVecNear(a.position, e.position, 0.0);
  }
}

// Vectors are rows here: row 2 holds the z axis and row 3 the translation. The axis is stored as
// given, without being normalised, so a caller can test that the light setup does that itself.
// Rows 0 and 1 stay those of the identity, so the result need not be a rotation.
A_Matrix4 Axes(Vec3 z_axis, Vec3 position) {
  A_Matrix4 m = scene::IdentityMatrix();
  m.mat[2][0] = z_axis.x;
  m.mat[2][1] = z_axis.y;
  m.mat[2][2] = z_axis.z;
  m.mat[3][0] = position.x;
  m.mat[3][1] = position.y;
  m.mat[3][2] = position.z;
  return m;
}

// A host with the effect's parameters at their defaults and an 8 x 6 input.
class LightSetupTest : public ::testing::Test {
 protected:
  LightSetupTest() {
    // Tests that inspect records().aegp, including the one that expects it to be empty, rely on
    // this log being on.
    host_.faults().log_aegp_calls = true;
    UseInput(8, 6);
    // The parameters are appended in table order, before any test or the two lines below set one
    // of them.
    for (const ParamSpec& entry : kParamTable) host_.AppendParam(DefaultParam(entry));
    // Plain coefficients so that slot colours show the light's own colour.
    host_.SetFixed(kDiffuse, Fix(100));
    host_.SetFixed(kSpecular, Fix(100));
  }

  // Runs after each test, even one that an assertion cut short, so whatever a build acquires from
  // the host must be given back on the failure paths too.
  void TearDown() override { EXPECT_TRUE(host_.Clean()) << host_.Leaks(); }

  void UseInput(A_long width, A_long height) {
    auto next = std::make_unique<image::HostImage>(width, height);
    // The host is pointed at the new image before the move below frees the old one, so it never
    // holds a pointer to a destroyed image.
    host_.SetInputLayer(*next);
    input_ = std::move(next);
  }

  // Parameters, time and scale are read from the host on each call, so a test sets them first and
  // builds again after a change. A model already built does not follow later changes.
  std::unique_ptr<ShadingModel> Build(ColorDepth depth = ColorDepth::k8) {
    EffectContext context(&host_.in_data(), &host_.out_data(), host_.params(), nullptr);
    return BuildShadingModel(context, ComputeScaleFactors(host_.in_data()), depth);
  }

  // The choice stays set in the host, so a later plain Build uses it as well.
  std::unique_ptr<ShadingModel> BuildUsing(A_long choice) {
    host_.SetPopup(kUsing, choice);
    return Build();
  }

  // The composition's answer alone, on a model with the default coefficients.
  bool Gather() {
    // Works on a throwaway model, so calling this leaves nothing behind in a model built later.
    // The result tells whether the composition's lights suffice: false means that the effect light
    // has to be added, as after an empty composition or a failed call.
    EffectContext context(&host_.in_data(), &host_.out_data(), host_.params(), nullptr);
    ShadingModel model(&host_.in_data(), 0.75, 1.0, 1.0, 0.0, 40.0);
    return GatherCompLights(context, model, host_.in_data().current_time,
                            host_.in_data().time_scale);
  }

  // With the defaults this is a white light at full strength at the origin. The identity's z axis
  // points away from the viewer, so such a light shines straight onto a surface that faces the
  // viewer, and its cosine with kFacing is 1. The result is the layer number that the host's call
  // log uses.
  A_long AddLight(AEGP_LightType type, A_Matrix4 to_world = scene::IdentityMatrix(),
                  double intensity = 100.0, AEGP_ColorVal color = kWhiteLight) {
    return host_.composition().Add(Layer::Light(type, to_world, intensity, color));
  }

  // Members are destroyed in reverse order of declaration, so this has to stay above host_.
  std::unique_ptr<image::HostImage> input_;  // outlives the host that borrows it
  host::SoftwareHost host_{nullptr};
};

// ---- the effect light ------------------------------------------------------------

struct DirectionCase {
  const char* name;
  double degrees;
  double height_percent;
  Vec3 expected;
};
// gtest finds this by argument-dependent lookup and prints the case name on failure; without it
// the raw bytes of the struct would be shown. The other case structs do the same.
void PrintTo(const DirectionCase& c, std::ostream* os) {
  *os << c.name;
}

class EffectLightDirectionTest : public LightSetupTest,
                                 public ::testing::WithParamInterface<DirectionCase> {};

// Build leaves the light choice at its default, which is the effect light, and the light type at
// its default, which is the distant one. The tolerance of 5e-6 matches expected values written to
// five decimals.
TEST_P(EffectLightDirectionTest, FromAngleAndHeight) {
  host_.SetAngle(kLightDirection, Fix(GetParam().degrees));
  host_.SetFixed(kLightHeight, Fix(GetParam().height_percent));
  const auto model = Build();
  ASSERT_EQ(model->light_count(), 1);
  EXPECT_EQ(model->slot(0).type, kLightKindDistant);
  ExpectVecNear(model->slot(0).direction, GetParam().expected, 5e-6);
}

// The expected vectors point toward the light, with y downward: angle 0 is up and 90 is right.
// They follow from x = sin(angle) * r, y = -cos(angle) * r and z = height, then normalised. For
// -45 degrees and 65 %, r is 0.35 and the length is sqrt(0.35^2 + 0.65^2) = 0.7382, so z is 0.65 /
// 0.7382 = 0.88047 and x and y are -0.2475 / 0.7382 = -0.33524. At 100 and -100 % r is 0, and the
// angle has no effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectLightDirectionTest,
    ::testing::Values(DirectionCase{"UpperLeft", -45, 65, {-0.33524, -0.33524, 0.88047}},
                      DirectionCase{"Top", 0, 0, {0.0, -1.0, 0.0}},
                      DirectionCase{"Right", 90, 0, {1.0, 0.0, 0.0}},
                      DirectionCase{"InFront", 30, 100, {0.0, 0.0, 1.0}},
                      DirectionCase{"Behind", 30, -100, {0.0, 0.0, -1.0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LightSetupTest, LightBehindTheImageLeavesOnlyAmbient) {
  host_.SetFixed(kLightHeight, Fix(-100));
  const auto model = Build();
  ExpectRgbNear(model->Shade(kWhite, kFacing, 0.0, 0.0), {0.75, 0.75, 0.75});
}

struct PositionCase {
  const char* name;
  A_long width, height;
  PF_RationalScale downsample;
  PF_RationalScale pixel_aspect;
  Vec3 expected;  // layer units
};
void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << c.name;
}

class EffectLightPositionTest : public LightSetupTest,
                                public ::testing::WithParamInterface<PositionCase> {};

// The point at (100, 50) buffer pixels; Light Height 65 %.
TEST_P(EffectLightPositionTest, InLayerUnitsWithHeightFromTheLayerSize) {
  // The input size is in buffer pixels, so a half resolution case needs a halved image as well as
  // the downsample factor. Size, downsample and pixel aspect all have to be set before Build,
  // which derives its scale factors from them.
  const PositionCase& c = GetParam();
  UseInput(c.width, c.height);
  host_.SetDownsample(c.downsample, c.downsample);
  host_.SetPixelAspectRatio(c.pixel_aspect);
  // The default type is distant and its slot is tested by direction, so the point type must be
  // chosen for the position to count.
  host_.SetPopup(kLightType, kLightPoint);
  host_.SetFixed(kLightHeight, Fix(65));
  host_.SetPoint(kLightPosition, Fix(100), Fix(50));
  const auto model = Build();
  ASSERT_EQ(model->light_count(), 1);
  EXPECT_EQ(model->slot(0).type, kLightKindPoint);
  ExpectVecNear(model->slot(0).position, c.expected, 1e-9);
}

// Buffer pixels are divided by the downsample factor, and x is also multiplied by the pixel
// aspect: at half resolution (100, 50) becomes (200, 100), and with 9/10 pixels x becomes 90. The
// height is 65 % of the mean of the layer's width and height: (1920 + 1080) / 2 * 0.65 = 975 at
// both resolutions, and (720 * 0.9 + 480) / 2 * 0.65 = 366.6 with the narrow pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectLightPositionTest,
    ::testing::Values(
        PositionCase{"FullResolution", 1920, 1080, {1, 1}, {1, 1}, {100.0, 50.0, 975.0}},
        PositionCase{"HalfResolution", 960, 540, {1, 2}, {1, 1}, {200.0, 100.0, 975.0}},
        PositionCase{"NonSquarePixels", 720, 480, {1, 1}, {9, 10}, {90.0, 50.0, 366.6}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct ColorCase {
  const char* name;
  ColorDepth depth;
  A_short version_minor;  // of host interface 12.x
  // The members run alpha, red, green, blue.
  PF_Pixel color;
  std::optional<PF_PixelFloat> float_color;  // the host's conversion, where it answers one
  double intensity_percent;
  Rgb expected;
};
void PrintTo(const ColorCase& c, std::ostream* os) {
  *os << c.name;
}

class EffectLightColorTest : public LightSetupTest,
                             public ::testing::WithParamInterface<ColorCase> {};

// Current time, step and scale are three different numbers, so a checkout that swaps two of them
// or uses a default time is caught. SetVersion and the float colour decide which way the colour
// can be read at 16 bits.
TEST_P(EffectLightColorTest, ReadAtTheRenderTimeTimesIntensity) {
  const ColorCase& c = GetParam();
  host_.SetVersion(12, c.version_minor);
  host_.SetTime(12, 2, 24);
  host_.SetColor(kLightColor, c.color);
  host_.faults().color_param_value = c.float_color;
  host_.SetFixed(kLightIntensity, Fix(c.intensity_percent));
  const auto model = Build(c.depth);
  ASSERT_EQ(model->light_count(), 1);
  // Diffuse 100 %: the slot's diffuse colour is the light's colour.
  ExpectRgbNear(model->slot(0).diffuse_color, c.expected);
  // Without this the loop would pass when nothing was checked out. Inside the loop each checkout
  // has to be of the light colour, so a build that checks out another parameter fails too.
  ASSERT_FALSE(host_.records().checkouts.empty());
  for (const host::CheckoutCall& call : host_.records().checkouts) {
    EXPECT_EQ(call.index, kLightColor);
    EXPECT_EQ(call.what_time, 12);
    EXPECT_EQ(call.time_step, 2);
    EXPECT_EQ(call.time_scale, 24u);
  }
}

// At 8 bits green is 51 / 255 * 50 % = 0.1. In the float case the host's answer differs from the
// 8-bit colour, whose green is 0, so a result of 1.0 = 0.5 * 200 % shows that the float was used;
// red reaches 2.0, so values above 1 are not clipped. On interface 12.10 the 8-bit colour is
// widened to 0..32768 and 128 becomes the integer 16448, not the exact 128 / 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectLightColorTest,
    ::testing::Values(
        ColorCase{
            "EightBit", ColorDepth::k8, 11, {255, 255, 51, 0}, std::nullopt, 50, {0.5, 0.1, 0.0}},
        ColorCase{"SixteenBitFloat",
                  ColorDepth::k16,
                  11,
                  {255, 0, 0, 0},
                  PF_PixelFloat{1.0f, 1.0f, 0.5f, 0.25f},
                  200,
                  {2.0, 1.0, 0.5}},
        ColorCase{"SixteenBitWidened",
                  ColorDepth::k16,
                  10,
                  {255, 255, 128, 0},
                  std::nullopt,
                  100,
                  {1.0, 16448.0 / 32768.0, 0.0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Ambient 75, Diffuse 25, Specular 100, Metal 100 and 0, a white light straight
// in front: the worked example of the shading model, end to end.
TEST_F(LightSetupTest, ParametersGiveTheWorkedExample) {
  host_.SetFixed(kAmbient, Fix(75));
  host_.SetFixed(kDiffuse, Fix(25));
  host_.SetFixed(kSpecular, Fix(100));
  // The value is raw 16.16 fixed point: 2048 / 65536 = 1/32. The exponent is the reciprocal, 32.
  host_.SetFixed(kRoughness, 2048);  // 1/32
  host_.SetFixed(kLightHeight, Fix(100));
  host_.SetFixed(kMetal, Fix(100));
  auto model = Build();
  EXPECT_EQ(model->exponent(), 32.0);
  // With the light straight in front both the cosine and the highlight are 1. At Metal 100 the
  // highlight takes the surface colour, so each channel is c * (0.75 + 0.25 + 1): 0.5 gives 1.0
  // and 0.2 gives 0.4. At Metal 0, below, it is white, so the channel is c + 1: 0.5 gives 1.5.
  ExpectRgbNear(model->Shade({0.5, 0.2, 0.8}, kFacing, 0.0, 0.0), {1.0, 0.4, 1.6});
  host_.SetFixed(kMetal, Fix(0));
  // Metal is read while the model is built, so the change above needs a new model.
  model = Build();
  ExpectRgbNear(model->Shade({0.5, 0.2, 0.8}, kFacing, 0.0, 0.0), {1.5, 1.2, 1.8});
  // The effect light needs nothing of the composition.
  EXPECT_TRUE(host_.records().aegp.empty());
}

// Host math callbacks that count their calls.
int g_sin_calls = 0;
// The callbacks are plain function pointers and can carry no state, so the counters are globals,
// and each case has to reset them.
int g_cos_calls = 0;
int g_sqrt_calls = 0;
// Passes the call on to the standard function, so the model built during the count is still a
// correct one. The other two do likewise.
double CountedSin(double v) {
  ++g_sin_calls;
  return std::sin(v);
}
double CountedCos(double v) {
  ++g_cos_calls;
  return std::cos(v);
}
double CountedSqrt(double v) {
  ++g_sqrt_calls;
  return std::sqrt(v);
}

// Sines, cosines and roots come from the host, so all hosts' pictures agree.
TEST_F(LightSetupTest, TrigonometryAndRootsThroughTheHost) {
  // A copy of the host's table with three entries replaced, so all other callbacks keep working.
  // The host points at this local from here on, so it must stay in scope during each build.
  PF_UtilCallbacks counted = *host_.in_data().utils;
  counted.ansi.sin = CountedSin;
  counted.ansi.cos = CountedCos;
  counted.ansi.sqrt = CountedSqrt;
  host_.in_data().utils = &counted;
  // The effect light takes one sine and one cosine of its angle and one root to normalise its
  // direction. The spot takes two cosines, for the outer and the inner cone, and one root for its
  // axis. No sine in the second case also shows that the effect light is not set up when the
  // composition has given a light.
  const struct {
    A_long choice;
    int sin, cos, sqrt;
  } cases[] = {{kUsingEffectLight, 1, 1, 1}, {kUsingCompLights, 0, 2, 1}};
  // The spot is there for both cases; the first ignores it, since it uses the effect light.
  AddLight(AEGP_LightType_SPOT);
  for (const auto& c : cases) {
    g_sin_calls = g_cos_calls = g_sqrt_calls = 0;
    BuildUsing(c.choice);
    EXPECT_EQ(g_sin_calls, c.sin) << c.choice;
    EXPECT_EQ(g_cos_calls, c.cos) << c.choice;
    EXPECT_EQ(g_sqrt_calls, c.sqrt) << c.choice;
  }
}

// The exponent is the reciprocal of the roughness, which here would be 1 / 4 = 0.25; the lower
// limit of 0.5 takes over.
TEST_F(LightSetupTest, RoughRoughnessKeepsTheSmallestExponent) {
  host_.SetFixed(kRoughness, Fix(4));
  EXPECT_EQ(Build()->exponent(), 0.5);
}

// At intensity 0 the light is black. It counts as offered but takes no slot, hence one offered and
// none stored. The ambient term stays a grey 0.75 and takes neither the red nor the zero, because
// it comes from the coefficient alone.
TEST_F(LightSetupTest, AmbientTermIgnoresTheLightsColourAndIntensity) {
  host_.SetFixed(kAmbient, Fix(75));
  host_.SetColor(kLightColor, {255, 0, 0, 0});
  host_.SetFixed(kLightIntensity, 0);
  const auto model = Build();
  EXPECT_TRUE(model->ambient_set());
  ExpectRgbNear(model->ambient_light(), {0.75, 0.75, 0.75});
  EXPECT_EQ(model->light_count(), 0);
  EXPECT_EQ(model->lights_offered(), 1);
}

// ---- the composition's lights --------------------------------------------------------

struct NoLightCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*populate)(host::Composition&);
};
void PrintTo(const NoLightCase& c, std::ostream* os) {
  *os << c.name;
}

class NoCompLightTest : public LightSetupTest, public ::testing::WithParamInterface<NoLightCase> {};

// Gather must first say that the composition gave no light. Then a build that asks for the
// composition's lights must equal one that asks for the effect light, with no tolerance.
TEST_P(NoCompLightTest, PictureEqualsTheEffectLights) {
  GetParam().populate(host_.composition());
  EXPECT_FALSE(Gather());
  const auto with_comp = BuildUsing(kUsingCompLights);
  const auto with_effect = BuildUsing(kUsingEffectLight);
  ExpectSameLighting(*with_comp, *with_effect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoCompLightTest,
    ::testing::Values(NoLightCase{"EffectLayerAlone", [](host::Composition&) {}},
                      NoLightCase{"VideoLayersOnly",
                                  [](host::Composition& comp) {
                                    comp.Add(Layer::Av("a"));
                                    comp.Add(Layer::Av("b"));
                                  }},
                      NoLightCase{"InactiveLights",
                                  [](host::Composition& comp) {
                                    Layer light =
                                        Layer::Light(AEGP_LightType_POINT, scene::IdentityMatrix());
                                    light.active = false;
                                    comp.Add(light);
                                    // The inactive light is added again as an ambient one, because
                                    // ambient lights go into the ambient term and not into a slot;
                                    // both routes have to respect the active flag.
                                    light.light_type = AEGP_LightType_AMBIENT;
                                    comp.Add(light);
                                  }},
                      NoLightCase{"CameraAndUnknownLightType",
                                  [](host::Composition& comp) {
                                    Layer camera = Layer::Av("camera");
                                    camera.object_type = AEGP_ObjectType_CAMERA;
                                    comp.Add(camera);
                                    // A light layer whose type is none of the handled ones is
                                    // passed over like a camera and does not stand in for the
                                    // effect light.
                                    comp.Add(Layer::Light(7, scene::IdentityMatrix()));
                                  }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The ambient layers add up, each as Ambient * intensity * colour. The first gives 0.5 * 0.5 * (1,
// 0.5, 0), the second 0.5 * (1, 1, 1), so red is 0.75, green 0.625 and blue 0.5. They are not
// counted as offered lights, yet they are enough to keep the effect light out, hence zero slots.
TEST_F(LightSetupTest, AmbientLayersAloneLightWithoutTheEffectLight) {
  host_.SetFixed(kAmbient, Fix(50));
  AddLight(AEGP_LightType_AMBIENT, scene::IdentityMatrix(), 50.0, {1.0, 1.0, 0.5, 0.0});
  AddLight(AEGP_LightType_AMBIENT);
  const auto model = BuildUsing(kUsingCompLights);
  EXPECT_TRUE(model->ambient_set());
  EXPECT_EQ(model->lights_offered(), 0);
  EXPECT_EQ(model->light_count(), 0);
  ExpectRgbNear(model->ambient_light(), {0.5 * 0.5 + 0.5, 0.5 * 0.25 + 0.5, 0.5});
}

struct BlackCase {
  const char* name;
  AEGP_LightType type;
  double intensity;
  AEGP_ColorVal color;
};
void PrintTo(const BlackCase& c, std::ostream* os) {
  *os << c.name;
}

class BlackCompLightTest : public LightSetupTest,
                           public ::testing::WithParamInterface<BlackCase> {};

// An offered light, however dark, stands in for the effect light.
TEST_P(BlackCompLightTest, ShadesBlack) {
  // The default Ambient coefficient is not zero, so a black result also shows that it adds nothing
  // unless an ambient layer carries it. Had the fall-back been taken by mistake, the effect light
  // would give at least 0.75.
  AddLight(GetParam().type, scene::IdentityMatrix(), GetParam().intensity, GetParam().color);
  const auto model = BuildUsing(kUsingCompLights);
  EXPECT_EQ(model->light_count(), 0);
  ExpectRgbNear(model->Shade(kWhite, kFacing, 0.0, 0.0), {0.0, 0.0, 0.0});
}

// The three ways to be dark: a black colour at full intensity, a white spot at intensity 0, and an
// ambient layer at intensity 0, which still counts as a light of the composition.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlackCompLightTest,
    ::testing::Values(BlackCase{"BlackPoint", AEGP_LightType_POINT, 100, {1.0, 0.0, 0.0, 0.0}},
                      BlackCase{"DarkSpot", AEGP_LightType_SPOT, 0, kWhiteLight},
                      BlackCase{"DarkAmbient", AEGP_LightType_AMBIENT, 0, kWhiteLight}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LightSetupTest, NineteenLitLightsInLayerOrderAndEveryAmbient) {
  // Each point light carries its index as its x position, so that the slots below show which
  // lights were kept. Light 1 is black, to prove that a dark light uses up no slot.
  for (int i = 0; i < 22; ++i) {
    const AEGP_ColorVal color = i == 1 ? AEGP_ColorVal{1.0, 0.0, 0.0, 0.0} : kWhiteLight;
    AddLight(AEGP_LightType_POINT, scene::TranslationMatrix({static_cast<double>(i), 0, 0}), 100.0,
             color);
    // This ambient layer comes after the 19 slots are full, so the walk must go on past a full
    // table for its light to be counted.
    if (i == 20) AddLight(AEGP_LightType_AMBIENT, scene::IdentityMatrix(), 40.0);
  }
  const auto model = BuildUsing(kUsingCompLights);
  EXPECT_EQ(model->lights_offered(), 22);
  ASSERT_EQ(model->light_count(), 19);
  for (std::uint16_t k = 0; k < 19; ++k) {
    // Light 1 has no slot, so slot 0 holds light 0 and slot k holds light k + 1, up to slot 18
    // with light 19. Lights 20 and 21 find no room but are still offered, which makes 22.
    EXPECT_EQ(model->slot(k).position.x, k == 0 ? 0.0 : static_cast<double>(k + 1)) << k;
  }
  ExpectRgbNear(model->ambient_light(), {0.75 * 0.4, 0.75 * 0.4, 0.75 * 0.4});
}

struct MatrixCase {
  const char* name;
  AEGP_LightType type;
  A_Matrix4 to_world;
  std::uint16_t kind;
  Vec3 direction;
  Vec3 position;
};
void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.name;
}

class CompLightMatrixTest : public LightSetupTest,
                            public ::testing::WithParamInterface<MatrixCase> {};

// World z points away from the viewer; the shading frame's toward it.
TEST_P(CompLightMatrixTest, DirectionAndPositionFromTheLayerToWorldMatrix) {
  // Direction and position are checked for each kind, even where the kind makes little use of one
  // of them, so the setup has to fill both.
  const MatrixCase& c = GetParam();
  AddLight(c.type, c.to_world, 100.0, kRedLight);
  const auto model = BuildUsing(kUsingCompLights);
  ASSERT_EQ(model->light_count(), 1);
  const LightSlot& slot = model->slot(0);
  EXPECT_EQ(slot.type, c.kind);
  ExpectRgbNear(slot.diffuse_color, {1.0, 0.0, 0.0});
  ExpectVecNear(slot.direction, c.direction, 1e-12);
  ExpectVecNear(slot.position, c.position, 1e-12);
  // With no ambient layer in the composition the ambient term must stay unset.
  EXPECT_FALSE(model->ambient_set());
}

// The axis (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). Reversed, to point toward the light,
// it is (0, -0.6, -0.8), and the change of frame flips z: (0, -0.6, 0.8). The position only has
// its z flipped, from -30 to 30. The last case looks along +z from z = -500, which gives (0, 0, 1)
// and a height of 500.
INSTANTIATE_TEST_SUITE_P(Cases, CompLightMatrixTest,
                         ::testing::Values(MatrixCase{"Parallel",
                                                      AEGP_LightType_PARALLEL,
                                                      Axes({0, 3, 4}, {10, 20, -30}),
                                                      kLightKindDistant,
                                                      {0.0, -0.6, 0.8},
                                                      {10.0, 20.0, 30.0}},
                                           MatrixCase{"Point",
                                                      AEGP_LightType_POINT,
                                                      Axes({0, 3, 4}, {10, 20, -30}),
                                                      kLightKindPoint,
                                                      {0.0, -0.6, 0.8},
                                                      {10.0, 20.0, 30.0}},
                                           MatrixCase{"Spot",
                                                      AEGP_LightType_SPOT,
                                                      Axes({0, 3, 4}, {10, 20, -30}),
                                                      kLightKindSpot,
                                                      {0.0, -0.6, 0.8},
                                                      {10.0, 20.0, 30.0}},
                                           MatrixCase{
                                               "AimedFromTheFront",
                                               AEGP_LightType_SPOT,
                                               scene::LookAtMatrix({960, 540, -500}, {960, 540, 0}),
                                               kLightKindSpot,
                                               {0.0, 0.0, 1.0},
                                               {960.0, 540.0, 500.0}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The light faces the surface, so the cosine is 1 and the shade is just the diffuse colour, -50 %
// of white. The specular colour is held at 0 rather than going negative, and the negative sum is
// returned without being clipped.
TEST_F(LightSetupTest, NegativeIntensityDarkensWithoutHighlight) {
  AddLight(AEGP_LightType_PARALLEL, scene::IdentityMatrix(), -50.0);
  const auto model = BuildUsing(kUsingCompLights);
  ASSERT_EQ(model->light_count(), 1);
  ExpectRgbNear(model->slot(0).diffuse_color, {-0.5, -0.5, -0.5});
  ExpectRgbNear(model->slot(0).specular_color, {0.0, 0.0, 0.0});
  ExpectRgbNear(model->Shade(kWhite, kFacing, 0.0, 0.0), {-0.5, -0.5, -0.5});
}

struct ConeCase {
  const char* name;
  double angle;    // degrees
  double feather;  // percent
  // Cosines of the half angles, so the inner one is the larger.
  double outer, inner;
};
void PrintTo(const ConeCase& c, std::ostream* os) {
  *os << c.name;
}

class SpotConeSetupTest : public LightSetupTest, public ::testing::WithParamInterface<ConeCase> {};

// Sets the cone on the layer directly, because AddLight has no arguments for it.
TEST_P(SpotConeSetupTest, ConeCosinesFromAngleAndFeather) {
  Layer spot = Layer::Light(AEGP_LightType_SPOT, scene::IdentityMatrix());
  spot.cone_angle = GetParam().angle;
  spot.cone_feather = GetParam().feather;
  host_.composition().Add(spot);
  const auto model = BuildUsing(kUsingCompLights);
  ASSERT_EQ(model->light_count(), 1);
  EXPECT_NEAR(model->slot(0).cone_outer, GetParam().outer, 1e-12);
  EXPECT_NEAR(model->slot(0).cone_inner, GetParam().inner, 1e-12);
}

// The outer edge is half the cone angle, and the inner edge is that times (1 - feather). 90
// degrees with 50 % gives 45 and 22.5; 60 with 100 % gives 30 and 0, whose cosine is 1. A feather
// below 1 % counts as 1 %, so the inner edge is 0.99 * 45 degrees and the two cosines never meet,
// which would leave no width for a falloff between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpotConeSetupTest,
    ::testing::Values(ConeCase{"Feather50", 90, 50, std::cos(45 * kDegree),
                               std::cos(22.5 * kDegree)},
                      ConeCase{"FeatherZeroIsOnePercent", 90, 0, std::cos(45 * kDegree),
                               std::cos(0.99 * 45 * kDegree)},
                      ConeCase{"FeatherBelowOneIsOnePercent", 90, 0.5, std::cos(45 * kDegree),
                               std::cos(0.99 * 45 * kDegree)},
                      ConeCase{"FullFeather", 60, 100, std::cos(30 * kDegree), 1.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// AddLight leaves the cone at the layer's defaults, which are 90 degrees and 50 %. The digits are
// written out here, so this test does not depend on the formula that the cases above use for their
// expected values.
TEST_F(LightSetupTest, SpotConeCosinesToTheDigits) {
  AddLight(AEGP_LightType_SPOT);
  const auto model = BuildUsing(kUsingCompLights);
  ASSERT_EQ(model->light_count(), 1);
  EXPECT_NEAR(model->slot(0).cone_outer, 0.70711, 5e-6);
  EXPECT_NEAR(model->slot(0).cone_inner, 0.92388, 5e-6);
}

struct TimeCase {
  const char* name;
  A_long current_time;
  // The effect time handed to the conversion, before the composition's offset is added.
  A_long converted;
};
void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.name;
}

class CompTimeTest : public LightSetupTest, public ::testing::WithParamInterface<TimeCase> {};

// Every timed call after the conversion uses the composition's time.
TEST_P(CompTimeTest, EffectTimeConvertedOnce) {
  host_.SetTime(GetParam().current_time, 1, 30);
  // An offset other than zero tells the two times apart; with 0, a later call that still used the
  // effect's time would pass unnoticed.
  host_.composition().comp_time_offset = 7;
  AddLight(AEGP_LightType_SPOT);
  BuildUsing(kUsingCompLights);
  const auto& calls = host_.records().aegp;
  ASSERT_FALSE(calls.empty());
  // The conversion has to be the first call, since the timed calls after it depend on its answer.
  // A current time of -5 is raised to 0 before it is passed, so the composition's time is then 7.
  EXPECT_EQ(calls.front().function, AegpFunction::kConvertEffectToCompTime);
  EXPECT_EQ(calls.front().time.value, GetParam().converted);
  EXPECT_EQ(calls.front().time.scale, 30u);
  int timed = 0;
  for (const host::AegpCall& call : calls) {
    // These are the logged calls that this test checks for a time; the rest, such as the ones that
    // walk the layers, are skipped.
    if (call.function == AegpFunction::kIsVideoActive ||
        call.function == AegpFunction::kGetLayerToWorldXformFromView ||
        call.function == AegpFunction::kGetLayerStreamValue) {
      EXPECT_EQ(call.time.value, GetParam().converted + 7);
      EXPECT_EQ(call.time.scale, 30u);
      ++timed;
    }
  }
  // Two layers active-checked, one matrix, four streams of the spot.
  EXPECT_EQ(timed, 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompTimeTest,
                         ::testing::Values(TimeCase{"Positive", 12, 12},
                                           TimeCase{"NegativeIsZero", -5, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct FailureCase {
  const char* name;
  AegpFunction function;
  // Counts from 1 within the calls of that one function.
  int at_call;
  int lights_before;  // composition lights added before the failing call
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class CompLightFailureTest : public LightSetupTest,
                             public ::testing::WithParamInterface<FailureCase> {};

// A red point light (layer 1) and a spot (layer 2). A failing call ends the
// walk: the lights already added stay, and the effect light follows them.
TEST_P(CompLightFailureTest, FallsBackToTheEffectLightAfterTheLightsAdded) {
  const FailureCase& c = GetParam();
  AddLight(AEGP_LightType_POINT, scene::IdentityMatrix(), 100.0, kRedLight);
  AddLight(AEGP_LightType_SPOT);
  // The fault stays in place for both the Gather below and the full build after it.
  host_.faults().aegp.push_back({c.function, c.at_call, PF_Err_INTERNAL_STRUCT_DAMAGED});
  EXPECT_FALSE(Gather());
  // The second pass has to fail at the same call as the first, so the calls must be counted from
  // the start again.
  host_.ClearRecords();

  const auto model = BuildUsing(kUsingCompLights);
  ASSERT_EQ(model->light_count(), c.lights_before + 1);
  // When the first light already fails there is no red light, and the effect light sits alone in
  // slot 0.
  if (c.lights_before == 1) {
    EXPECT_EQ(model->slot(0).type, kLightKindPoint);
    ExpectRgbNear(model->slot(0).diffuse_color, {1.0, 0.0, 0.0});
  }
  // The effect light takes the next free slot. Its white colour tells it from the red point light,
  // and it brings its ambient term of 0.75 with it.
  const LightSlot& effect_light = model->slot(static_cast<std::uint16_t>(c.lights_before));
  EXPECT_EQ(effect_light.type, kLightKindDistant);
  ExpectRgbNear(effect_light.diffuse_color, kWhite);
  ExpectRgbNear(model->ambient_light(), {0.75, 0.75, 0.75});
}

// The composition has three layers, the effect's own being 0, so the third call of a per-layer
// function reaches the spot, with the point already added. Light type and matrix are asked of
// lights only, so there the spot is the second. The point reads two stream values, intensity and
// colour; the spot then reads calls 3 to 6. A spot that fails even at its last value is not added
// in part.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompLightFailureTest,
    ::testing::Values(
        FailureCase{"ConvertEffectToCompTime", AegpFunction::kConvertEffectToCompTime, 1, 0},
        FailureCase{"GetEffectLayer", AegpFunction::kGetEffectLayer, 1, 0},
        FailureCase{"GetLayerParentComp", AegpFunction::kGetLayerParentComp, 1, 0},
        FailureCase{"GetCompNumLayers", AegpFunction::kGetCompNumLayers, 1, 0},
        FailureCase{"GetCompLayerByIndex", AegpFunction::kGetCompLayerByIndex, 3, 1},
        FailureCase{"IsVideoActive", AegpFunction::kIsVideoActive, 3, 1},
        FailureCase{"GetLayerObjectType", AegpFunction::kGetLayerObjectType, 3, 1},
        FailureCase{"GetLightType", AegpFunction::kGetLightType, 2, 1},
        FailureCase{"GetLayerToWorldXform", AegpFunction::kGetLayerToWorldXformFromView, 2, 1},
        FailureCase{"FirstIntensity", AegpFunction::kGetLayerStreamValue, 1, 0},
        FailureCase{"SpotIntensity", AegpFunction::kGetLayerStreamValue, 3, 1},
        FailureCase{"SpotColor", AegpFunction::kGetLayerStreamValue, 4, 1},
        FailureCase{"SpotConeAngle", AegpFunction::kGetLayerStreamValue, 5, 1},
        FailureCase{"SpotConeFeather", AegpFunction::kGetLayerStreamValue, 6, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Every light layer's matrix is asked for, the ambient ones included, and
// nothing else's.
TEST_F(LightSetupTest, MatrixOfEveryLightLayerIsAskedFor) {
  // The ambient matrices have no use in the lighting, but the request is part of the expected
  // sequence. The video layer in the middle must be left out, and the order must be that of the
  // layers.
  const A_long ambient = AddLight(AEGP_LightType_AMBIENT);
  const A_long point = AddLight(AEGP_LightType_POINT);
  host_.composition().Add(Layer::Av("plate"));
  const A_long second_ambient = AddLight(AEGP_LightType_AMBIENT, scene::IdentityMatrix(), 30.0);
  ASSERT_TRUE(Gather());
  std::vector<A_long> asked;
  for (const host::AegpCall& call : host_.records().aegp) {
    if (call.function == AegpFunction::kGetLayerToWorldXformFromView) asked.push_back(call.layer);
  }
  EXPECT_EQ(asked, (std::vector<A_long>{ambient, point, second_ambient}));
}

// When the effect's own layer is the only one, the layer count is enough to answer, so no layer
// may be fetched.
TEST_F(LightSetupTest, EffectLayerAloneIsNotSearched) {
  EXPECT_FALSE(Gather());
  for (const host::AegpCall& call : host_.records().aegp) {
    EXPECT_NE(call.function, AegpFunction::kGetCompLayerByIndex);
  }
}

// Here the host reports no error but hands back no layer or no composition, and that must end as
// "no light" rather than in a call with an empty handle. The faults are set one at a time, and the
// last Gather succeeds with the same light, which shows that the missing handles caused the
// refusals.
TEST_F(LightSetupTest, MissingHandlesCountAsNoLight) {
  AddLight(AEGP_LightType_POINT);
  host_.faults().no_effect_layer = true;
  EXPECT_FALSE(Gather());
  host_.faults().no_effect_layer = false;
  host_.faults().no_parent_comp = true;
  EXPECT_FALSE(Gather());
  host_.faults().no_parent_comp = false;
  EXPECT_TRUE(Gather());
}

class RefusedSuiteTest : public LightSetupTest,
                         public ::testing::WithParamInterface<const char*> {};

// Every suite is reached: the composition holds a light of each kind.
TEST_P(RefusedSuiteTest, RaisesBadCallbackParam) {
  // The ambient layer comes with a spot so that the stream values of both kinds of light are read
  // before the test could end early.
  AddLight(AEGP_LightType_AMBIENT);
  AddLight(AEGP_LightType_SPOT);
  host_.faults().suites.push_back({GetParam(), -1, host::SuiteFault::Mode::kRefuse, 1});
  host_.SetPopup(kUsing, kUsingCompLights);
  // A refused suite is an error of the whole build, unlike a failed call, which falls back to the
  // effect light. RunGuarded turns what Build raises into the error code; if the fall-back were
  // taken, the lambda would return PF_Err_NONE and the check would fail.
  const PF_Err status = RunGuarded([this] {
    Build();
    return PF_Err_NONE;
  });
  EXPECT_EQ(status, PF_Err_BAD_CALLBACK_PARAM);
}

INSTANTIATE_TEST_SUITE_P(Suites, RefusedSuiteTest,
                         ::testing::Values(kAEGPPFInterfaceSuite, kAEGPLayerSuite, kAEGPLightSuite,
                                           kAEGPStreamSuite),
                         [](const auto& param_info) {
                           // gtest allows only letters, digits and underscores in a test name, so
                           // the spaces of the suite names are dropped.
                           std::string name;
                           for (const char* p = param_info.param; *p != '\0'; ++p) {
                             if (*p != ' ') name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace vox
