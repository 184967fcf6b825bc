// Layer-to-world matrices and the AEGP suites answering from the composition.
#include "host/composition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/software_host.h"
#include "host_test_support.h"

namespace vox::host {
namespace {

// Checks the matrices that place layers in the world, then the AEGP suites that read them back
// from a composition. In a matrix, rows 0 to 2 hold the layer's axes and row 3 its position. The
// fixture acquires the suites while it is constructed, and SetUp then adds six layers behind the
// effect's own, so the tests address layers by fixed index. Faults and call records live in the
// host, and a fresh fixture for each test keeps them apart.
void ExpectRow(const A_Matrix4& m, int row, scene::Vec3 want) {
  EXPECT_NEAR(m.mat[row][0], want.x, 1e-12) << "row " << row;
  EXPECT_NEAR(m.mat[row][1], want.y, 1e-12) << "row " << row;
  EXPECT_NEAR(m.mat[row][2], want.z, 1e-12) << "row " << row;
}

// Multiplies two axis rows over their first three columns. Orthonormal axes give 1 for a row with
// itself and 0 for two different rows.
double Dot(const A_Matrix4& m, int a, int b) {
  return m.mat[a][0] * m.mat[b][0] + m.mat[a][1] * m.mat[b][1] + m.mat[a][2] * m.mat[b][2];
}

TEST(Matrices, LookAtAimsTheZAxisAtThePointOfInterest) {
  struct Case {
    scene::Vec3 position, poi;
    scene::Vec3 x, y, z;
  };
  // The z row is the normalised difference poi - position: from {100, 0, 0} to the origin it is
  // {-100, 0, 0} / 100 = {-1, 0, 0}. A vertical aim does not settle the x axis by itself, so that
  // case pins it to {1, 0, 0}. When both points coincide there is no direction to normalise, and
  // unturned axes are expected.
  const Case cases[] = {
      {{0, 0, -100}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // in front, facing the image
      {{100, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  // from the right
      {{0, -50, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // from above: z vertical
      {{5, 5, 5}, {5, 5, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},     // no aim
  };
  for (const Case& c : cases) {
    const A_Matrix4 m = scene::LookAtMatrix(c.position, c.poi);
    ExpectRow(m, 0, c.x);
    ExpectRow(m, 1, c.y);
    ExpectRow(m, 2, c.z);
    ExpectRow(m, 3, c.position);
    // ExpectRow compares three columns only, so the homogeneous 1 beside the position needs its
    // own check.
    EXPECT_EQ(m.mat[3][3], 1.0);
  }
  // Any aim gives orthonormal axes with z toward the point.
  const A_Matrix4 m = scene::LookAtMatrix({10, -20, -300}, {400, 250, 0});
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(Dot(m, a, b), a == b ? 1.0 : 0.0, 1e-12);
  }
  // The differences are 400 - 10 = 390, 250 + 20 = 270 and 0 + 300 = 300, which makes the length
  // about 561.2.
  const double length = std::sqrt(390.0 * 390 + 270.0 * 270 + 300.0 * 300);
  ExpectRow(m, 2, {390 / length, 270 / length, 300 / length});
}

TEST(Matrices, OrientationTurnsEachAxisTowardTheNext) {
  struct Case {
    double x, y, z;
    int row;
    scene::Vec3 want;
  };
  // Angles are in degrees, and each case checks the one row that its turn makes telling. The case
  // with two angles fixes the order: turning about y first would leave the y axis in place, and
  // the turn about x would then send it to {0, 0, 1} instead of {1, 0, 0}.
  const Case cases[] = {{0, 0, 90, 0, {0, 1, 0}},  {90, 0, 0, 1, {0, 0, 1}},
                        {0, 90, 0, 2, {1, 0, 0}},  {0, 0, 0, 2, {0, 0, 1}},
                        {90, 90, 0, 1, {1, 0, 0}},  // y -> z about x, then z -> x about y
                        {0, 180, 0, 2, {0, 0, -1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
    const A_Matrix4 m = scene::OrientedMatrix({1, 2, 3}, c.x, c.y, c.z);
    ExpectRow(m, c.row, c.want);
    // The turn must not move the layer: the position stays in row 3 as given.
    ExpectRow(m, 3, {1, 2, 3});
  }
}

class AegpTest : public ::testing::Test {
 protected:
  // The compiler cannot check that Suite matches the name and version, so callers must keep the
  // three in step. The check is an EXPECT because a fatal ASSERT cannot be used in a function that
  // returns a value.
  template <typename Suite>
  const Suite* Get(const char* name, std::int32_t version) {
    const void* suite = nullptr;
    EXPECT_EQ(host.in_data().pica_basicP->AcquireSuite(name, version, &suite), 0);
    return static_cast<const Suite*>(suite);
  }
  void SetUp() override {
    // Needed by the test that reads the logged calls back from the host's records.
    host.faults().log_aegp_calls = true;
    Composition& comp = host.composition();
    // The order of the Add calls sets the indices the tests rely on. The effect's own layer is 0,
    // so this one is 1, the spot light 3 and the last light 6; a layer inserted in between would
    // shift them.
    comp.Add(Layer::Av("background"));
    comp.Add(Layer::Light(AEGP_LightType_PARALLEL, scene::LookAtMatrix({0, 0, -100}, {0, 0, 0})));
    // The colour is given alpha first, so the stream test reads it back as red 0.5, green 0.25 and
    // blue 0.125.
    comp.Add(Layer::Light(AEGP_LightType_SPOT, scene::TranslationMatrix({10, 20, -30}), 80.0,
                          {1, 0.5, 0.25, 0.125}));
    comp.Add(Layer::Light(AEGP_LightType_POINT, scene::IdentityMatrix()));
    comp.Add(Layer::Light(AEGP_LightType_AMBIENT, scene::IdentityMatrix(), 20.0));
    // A type beyond the four named ones, 0 to 3, which must be reported unchanged as 7.
    comp.Add(Layer::Light(7, scene::IdentityMatrix()));
    comp.layer(3).active = false;
    comp.layer(3).cone_angle = 45.0;
    comp.layer(3).cone_feather = 0.0;
  }

  // Must stay declared above the suite pointers: members are initialised in declaration order, and
  // Get uses the host.
  SoftwareHost host{&testing::NoEffect};
  const AEGP_PFInterfaceSuite1* pf = Get<AEGP_PFInterfaceSuite1>(kAEGPPFInterfaceSuite, 1);
  const AEGP_LayerSuite5* layers = Get<AEGP_LayerSuite5>(kAEGPLayerSuite, 5);
  const AEGP_LightSuite1* lights = Get<AEGP_LightSuite1>(kAEGPLightSuite, 1);
  const AEGP_StreamSuite4* streams = Get<AEGP_StreamSuite4>(kAEGPStreamSuite, 4);
};

TEST_F(AegpTest, WalksTheCompositionAsTheEffectSeesIt) {
  // The offset is added to the effect's time in the same units: 30 + 15 = 45, with the scale still
  // 600.
  host.composition().comp_time_offset = 15;
  A_Time comp_time{};
  ASSERT_EQ(pf->AEGP_ConvertEffectToCompTime(host.effect_ref(), 30, 600, &comp_time), 0);
  EXPECT_EQ(comp_time.value, 45);
  EXPECT_EQ(comp_time.scale, 600u);

  AEGP_LayerH self = nullptr;
  ASSERT_EQ(pf->AEGP_GetEffectLayer(host.effect_ref(), &self), 0);
  AEGP_CompH comp = nullptr;
  ASSERT_EQ(layers->AEGP_GetLayerParentComp(self, &comp), 0);
  A_long n = 0;
  ASSERT_EQ(layers->AEGP_GetCompNumLayers(comp, &n), 0);
  ASSERT_EQ(n, 7);
  AEGP_LayerH first = nullptr;
  ASSERT_EQ(layers->AEGP_GetCompLayerByIndex(comp, 0, &first), 0);
  EXPECT_EQ(first, self);

  struct Want {
    AEGP_ObjectType object;
    AEGP_LightType light;
    A_Boolean active;
  };
  // Indexed by layer, starting with the effect's own. Only entry 3, the spot light switched off in
  // SetUp, is inactive. The light value of the two AV entries is not compared.
  const Want want[] = {{AEGP_ObjectType_AV, 0, 1},    {AEGP_ObjectType_AV, 0, 1},
                       {AEGP_ObjectType_LIGHT, 0, 1}, {AEGP_ObjectType_LIGHT, 1, 0},
                       {AEGP_ObjectType_LIGHT, 2, 1}, {AEGP_ObjectType_LIGHT, 3, 1},
                       {AEGP_ObjectType_LIGHT, 7, 1}};
  for (A_long i = 0; i < n; ++i) {
    AEGP_LayerH layer = nullptr;
    ASSERT_EQ(layers->AEGP_GetCompLayerByIndex(comp, i, &layer), 0);
    // Starts at a value that is neither answer, so a call that succeeds without writing its result
    // is noticed. The -5 values below serve the same end.
    A_Boolean active = 9;
    ASSERT_EQ(layers->AEGP_IsVideoActive(layer, AEGP_LTimeMode_CompTime, &comp_time, &active), 0);
    EXPECT_EQ(active, want[i].active) << i;
    AEGP_ObjectType object = -5;
    ASSERT_EQ(layers->AEGP_GetLayerObjectType(layer, &object), 0);
    EXPECT_EQ(object, want[i].object) << i;
    AEGP_LightType light = -5;
    if (object == AEGP_ObjectType_LIGHT) {
      ASSERT_EQ(lights->AEGP_GetLightType(layer, &light), 0);
      EXPECT_EQ(light, want[i].light) << i;
    } else {
      // Asking an AV layer for its light type must be an error, not a default type.
      EXPECT_NE(lights->AEGP_GetLightType(layer, &light), 0) << i;
    }
  }
  AEGP_LayerH none = nullptr;
  // With seven layers the last index is 6, so 7 is the first one out of range, and the handle must
  // stay null.
  EXPECT_EQ(layers->AEGP_GetCompLayerByIndex(comp, 7, &none), PF_Err_INVALID_INDEX);
  EXPECT_EQ(none, nullptr);
}

TEST_F(AegpTest, AnswersMatricesAndLightStreams) {
  // This light is inactive, yet its matrix and streams must still be answered.
  AEGP_LayerH spot = host.composition().Handle(3);
  const A_Time t{45, 600};
  A_Matrix4 m{};
  ASSERT_EQ(layers->AEGP_GetLayerToWorldXformFromView(spot, &t, &t, &m), 0);
  ExpectRow(m, 3, {10, 20, -30});
  struct Case {
    AEGP_LayerStream stream;
    double one_d;
  };
  // The feather's 0.0 equals the zeroed start value, so for that case the type check is what shows
  // that an answer was written.
  const Case cases[] = {{AEGP_LayerStream_INTENSITY, 80.0},
                        {AEGP_LayerStream_CONE_ANGLE, 45.0},
                        {AEGP_LayerStream_CONE_FEATHER, 0.0}};
  for (const Case& c : cases) {
    AEGP_StreamVal2 value{};
    AEGP_StreamType type = AEGP_StreamType_NO_DATA;
    ASSERT_EQ(streams->AEGP_GetLayerStreamValue(spot, c.stream, AEGP_LTimeMode_CompTime, &t, 0,
                                                &value, &type),
              0);
    EXPECT_EQ(value.one_d, c.one_d);
    EXPECT_EQ(type, AEGP_StreamType_OneD);
  }
  AEGP_StreamVal2 value{};
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  ASSERT_EQ(streams->AEGP_GetLayerStreamValue(spot, AEGP_LayerStream_COLOR, AEGP_LTimeMode_CompTime,
                                              &t, 0, &value, &type),
            0);
  EXPECT_EQ(type, AEGP_StreamType_COLOR);
  EXPECT_EQ(value.color.red, 0.5);
  EXPECT_EQ(value.color.green, 0.25);
  EXPECT_EQ(value.color.blue, 0.125);
  // Layer 1 is the background, which has no light intensity to give.
  EXPECT_NE(
      streams->AEGP_GetLayerStreamValue(host.composition().Handle(1), AEGP_LayerStream_INTENSITY,
                                        AEGP_LTimeMode_CompTime, &t, 0, &value, &type),
      0);
  // The refused call just above is logged as well and comes last, so the colour read is the entry
  // before it.
  const AegpCall& last_good = host.records().aegp[host.records().aegp.size() - 2];
  EXPECT_EQ(last_good.layer, 3);
  EXPECT_EQ(last_good.stream, AEGP_LayerStream_COLOR);
  EXPECT_EQ(last_good.time.value, 45);
}

TEST_F(AegpTest, FailsByFunctionAndAtTheNthCall) {
  // The second field is the number of the call that fails, and 0 makes every call fail. Here the
  // second light type query returns 61 while the first and third succeed, and both layer counts
  // return 62.
  host.faults().aegp.push_back({AegpFunction::kGetLightType, 2, 61});
  host.faults().aegp.push_back({AegpFunction::kGetCompNumLayers, 0, 62});
  AEGP_LightType type = 0;
  EXPECT_EQ(lights->AEGP_GetLightType(host.composition().Handle(2), &type), 0);
  EXPECT_EQ(lights->AEGP_GetLightType(host.composition().Handle(2), &type), 61);
  EXPECT_EQ(lights->AEGP_GetLightType(host.composition().Handle(2), &type), 0);
  A_long n = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(layers->AEGP_GetCompNumLayers(host.composition().CompHandle(), &n), 62);
  }

  // Without the log the calls are still counted, so the Nth call still fails.
  host.ClearRecords();
  host.faults().log_aegp_calls = false;
  // Three light type queries were made above, yet the second one from here must fail, so the count
  // has started afresh.
  host.faults().aegp = {{AegpFunction::kGetLightType, 2, 61}};
  EXPECT_EQ(lights->AEGP_GetLightType(host.composition().Handle(2), &type), 0);
  EXPECT_EQ(lights->AEGP_GetLightType(host.composition().Handle(2), &type), 61);
  EXPECT_TRUE(host.records().aegp.empty());
  host.faults().aegp.clear();

  host.faults().no_effect_layer = true;
  // Starts as a real handle, so the null seen afterwards must have been written by the call. A
  // missing layer or composition is reported as success with a null handle, so a caller has to
  // test the handle as well as the status.
  AEGP_LayerH layer = host.composition().Handle(0);
  EXPECT_EQ(pf->AEGP_GetEffectLayer(host.effect_ref(), &layer), 0);
  EXPECT_EQ(layer, nullptr);
  host.faults().no_parent_comp = true;
  AEGP_CompH comp = host.composition().CompHandle();
  EXPECT_EQ(layers->AEGP_GetLayerParentComp(host.composition().Handle(0), &comp), 0);
  EXPECT_EQ(comp, nullptr);
}

}  // namespace
}  // namespace vox::host
