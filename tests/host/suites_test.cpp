// The host's suites: counting and refusal by the basic suite, world bookkeeping,
// colour conversion and interface updates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/software_host.h"
#include "host_test_support.h"

namespace vox::host {
namespace {

// Calls the suites a SoftwareHost publishes directly, as an effect would, and checks what the host
// books for each call. A test acquires a suite by name and version through the basic suite, calls
// its functions with the host's effect_ref, then reads the outcome from the host's records, worlds
// and suite counts. Refusals are chosen beforehand by setting fields in faults(). Clean() ties the
// bookkeeping together: a suite not released, a world not disposed of or an unbalanced release
// makes it false, so tests that end on a clean host must give back what they took.
struct Named {
  const char* name;
  std::int32_t version;
};
constexpr Named kPublished[] = {
    {kPFWorldSuite, kPFWorldSuiteVersion1},
    {kPFColorParamSuite, kPFColorParamSuiteVersion1},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2},
    {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1},
    {kAEGPLayerSuite, kAEGPLayerSuiteVersion5},
    {kAEGPLightSuite, kAEGPLightSuiteVersion1},
    {kAEGPStreamSuite, kAEGPStreamSuiteVersion4},
};

class SuitesTest : public ::testing::Test {
 protected:
  SoftwareHost host{&testing::NoEffect};
  SPBasicSuite* basic() { return host.in_data().pica_basicP; }
  // Each call leaves one acquisition outstanding, so a test that expects Clean() to hold must
  // release the suite itself. If acquiring fails, the test is marked failed but continues with
  // whatever pointer was stored, null at the start.
  template <typename Suite>
  const Suite* Get(const char* name, std::int32_t version) {
    const void* suite = nullptr;
    EXPECT_EQ(basic()->AcquireSuite(name, version, &suite), 0) << name;
    return static_cast<const Suite*>(suite);
  }
};

TEST_F(SuitesTest, CountsEveryAcquireAndReleasePerSuite) {
  for (const Named& s : kPublished) {
    const void* a = nullptr;
    const void* b = nullptr;
    ASSERT_EQ(basic()->AcquireSuite(s.name, s.version, &a), 0) << s.name;
    ASSERT_EQ(basic()->AcquireSuite(s.name, s.version, &b), 0) << s.name;
    EXPECT_NE(a, nullptr);
    // A repeated acquire hands out the same pointer but is counted again, so each suite needs two
    // releases below.
    EXPECT_EQ(a, b);
    EXPECT_EQ(host.basic_suite().count(s.name, s.version).outstanding(), 2);
  }
  EXPECT_FALSE(host.Clean());
  EXPECT_NE(host.Leaks().find(kAEGPLightSuite), std::string::npos);
  for (const Named& s : kPublished) {
    EXPECT_EQ(basic()->ReleaseSuite(s.name, s.version), 0);
    EXPECT_EQ(basic()->ReleaseSuite(s.name, s.version), 0);
  }
  EXPECT_TRUE(host.Clean()) << host.Leaks();
  // The totals survive the releases; only the difference between them returns to zero.
  EXPECT_EQ(host.basic_suite().count(kAEGPLayerSuite, 5).acquired, 2);
  EXPECT_EQ(host.basic_suite().count(kAEGPLayerSuite, 5).released, 2);
}

TEST_F(SuitesTest, RefusesUnknownNamesVersionsAndInjectedSuites) {
  host.faults().suites.push_back({kAEGPLightSuite, 1, SuiteFault::Mode::kRefuse, 42});
  // Version -1 makes the fault match whichever version is asked for; the last case meets it with
  // version 1.
  host.faults().suites.push_back({kPFWorldSuite, -1, SuiteFault::Mode::kNullPointer, 0});
  struct Case {
    const char* name;
    std::int32_t version;
    SPErr status;
  };
  const Case cases[] = {{"PF Nonexistent Suite", 1, kSuiteNotFound},
                        {kAEGPLayerSuite, 4, kSuiteNotFound},
                        {kAEGPLightSuite, 1, 42},
                        {kPFWorldSuite, 1, 0}};
  for (const Case& c : cases) {
    // Starts as a non-null address, so the null check below proves that the host overwrote it.
    const void* suite = &c;
    EXPECT_EQ(basic()->AcquireSuite(c.name, c.version, &suite), c.status) << c.name;
    EXPECT_EQ(suite, nullptr) << c.name;
    // The null-pointer mode answers status 0 yet counts as a refusal, not an acquisition, which is
    // why nothing needs releasing and the host ends clean.
    EXPECT_EQ(host.basic_suite().count(c.name, c.version).refused, 1) << c.name;
  }
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

TEST_F(SuitesTest, ReleasingWhatIsNotHeldIsUnbalanced) {
  EXPECT_NE(basic()->ReleaseSuite(kAEGPStreamSuite, 4), 0);
  EXPECT_EQ(host.basic_suite().unbalanced_releases(), 1);
  EXPECT_FALSE(host.Clean());
}

TEST(BasicSuite, SeveralHostsCountApart) {
  SoftwareHost a(&testing::NoEffect);
  SoftwareHost b(&testing::NoEffect);
  // AcquireSuite receives no argument that identifies its host, so each host needs a function of
  // its own to book the call in the right counts.
  ASSERT_NE(a.in_data().pica_basicP->AcquireSuite, b.in_data().pica_basicP->AcquireSuite);
  const void* suite = nullptr;
  ASSERT_EQ(b.in_data().pica_basicP->AcquireSuite(kPFWorldSuite, 1, &suite), 0);
  EXPECT_TRUE(a.Clean());
  EXPECT_FALSE(b.Clean());
  EXPECT_EQ(b.in_data().pica_basicP->ReleaseSuite(kPFWorldSuite, 1), 0);
  EXPECT_TRUE(b.Clean());
}

TEST_F(SuitesTest, WorldsArePaddedTrackedAndDisposedOnce) {
  const auto* worlds = Get<PF_WorldSuite1>(kPFWorldSuite, 1);
  struct Case {
    A_long width;
    int padding;
    A_long rowbytes;
  };
  // The expected values agree with pixel bytes rounded up to 16, plus the padding, with the sum
  // rounded up again. Five pixels take 20 bytes, held as 32, and 16 more make 48; eight pixels
  // take 32, and a padding of 6 gives 38, which becomes 40.
  const Case cases[] = {{8, 16, 48}, {5, 16, 48}, {8, 0, 32}, {8, 6, 40}, {1, 16, 32}};
  for (const Case& c : cases) {
    host.faults().world_row_padding = c.padding;
    PF_EffectWorld world{};
    ASSERT_EQ(worlds->new_world(host.effect_ref(), c.width, 6, PF_NewWorldFlag_NONE, &world), 0);
    EXPECT_EQ(world.rowbytes, c.rowbytes) << c.width << " + " << c.padding;
    EXPECT_EQ(world.width, c.width);
    EXPECT_EQ(world.height, 6);
    EXPECT_EQ(world.world_flags & PF_WorldFlag_DEEP, 0);
    // No clearing was asked for, so the memory carries the host's fill byte and an effect that
    // reads before writing shows up.
    EXPECT_EQ(static_cast<const std::uint8_t*>(world.data)[0], kUnclearedByte);
    EXPECT_EQ(host.worlds().outstanding(), 1u);
    EXPECT_NE(host.Leaks().find("images"), std::string::npos);
    // Copied before the disposal so that it keeps the pixel address whatever dispose_world does to
    // the original; the second disposal must then be refused.
    PF_EffectWorld copy = world;
    EXPECT_EQ(worlds->dispose_world(host.effect_ref(), &world), 0);
    EXPECT_EQ(worlds->dispose_world(host.effect_ref(), &copy), PF_Err_BAD_CALLBACK_PARAM);
  }
  EXPECT_EQ(host.worlds().outstanding(), 0u);
  // One refused disposal for each of the five cases. These stay on the books even though no world
  // is outstanding.
  EXPECT_EQ(host.worlds().bad_disposals(), 5);
  EXPECT_FALSE(host.Clean());
}

TEST_F(SuitesTest, WorldAllocationRefusesTheNthAndClearsOnRequest) {
  const auto* worlds = Get<PF_WorldSuite1>(kPFWorldSuite, 1);
  host.faults().refuse_new_world_at = 2;
  PF_EffectWorld w[3]{};
  EXPECT_EQ(worlds->new_world(host.effect_ref(), 8, 6, PF_NewWorldFlag_CLEAR_PIXELS, &w[0]), 0);
  EXPECT_EQ(worlds->new_world(host.effect_ref(), 8, 6, 0, &w[1]), PF_Err_OUT_OF_MEMORY);
  // Succeeds again, because only the second request is refused.
  EXPECT_EQ(worlds->new_world(host.effect_ref(), 8, 6, 0, &w[2]), 0);
  EXPECT_EQ(w[1].data, nullptr);
  EXPECT_EQ(host.worlds().outstanding(), 2u);
  const auto* first = static_cast<const std::uint8_t*>(w[0].data);
  // Covers the pixels of the first row, 8 of 4 bytes each, and not its padding.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(first[i], 0) << i;
  // An empty size is a bad parameter, told apart from the injected shortage of memory by its
  // status.
  EXPECT_EQ(worlds->new_world(host.effect_ref(), 0, 6, 0, &w[1]), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(worlds->dispose_world(host.effect_ref(), &w[0]), 0);
  EXPECT_EQ(worlds->dispose_world(host.effect_ref(), &w[2]), 0);
  // Returns the acquisition made by Get; without it the last check would report a leak.
  EXPECT_EQ(basic()->ReleaseSuite(kPFWorldSuite, 1), 0);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

TEST_F(SuitesTest, ColorParamConvertsFailsOrAnswersTheInjectedColour) {
  const auto* colors = Get<PF_ColorParamSuite1>(kPFColorParamSuite, 1);
  PF_ParamDef def{};
  def.param_type = PF_Param_COLOR;
  // The channels are alpha, red, green, blue, each divided by 255, so a green of 51 becomes 0.2.
  def.u.cd.value = PF_Pixel{255, 0, 51, 128};
  PF_PixelFloat out{};
  ASSERT_EQ(colors->PF_GetFloatingPointColorFromColorDef(host.effect_ref(), &def, &out), 0);
  EXPECT_FLOAT_EQ(out.alpha, 1.0f);
  EXPECT_FLOAT_EQ(out.red, 0.0f);
  EXPECT_FLOAT_EQ(out.green, 0.2f);
  EXPECT_FLOAT_EQ(out.blue, 128.0f / 255.0f);

  // Values outside 0 to 1 must pass through unclamped, and they replace the conversion of def.
  host.faults().color_param_value = PF_PixelFloat{1.2f, -0.1f, 0.99999f, 0.5f};
  ASSERT_EQ(colors->PF_GetFloatingPointColorFromColorDef(host.effect_ref(), &def, &out), 0);
  EXPECT_FLOAT_EQ(out.alpha, 1.2f);
  EXPECT_FLOAT_EQ(out.red, -0.1f);
  host.faults().color_param_status = 9;
  EXPECT_EQ(colors->PF_GetFloatingPointColorFromColorDef(host.effect_ref(), &def, &out), 9);
  def.param_type = PF_Param_POPUP;
  // Clears the injected status so that the error below can come only from the parameter's type.
  // The injected colour is still set and does not hide it.
  host.faults().color_param_status = 0;
  EXPECT_EQ(colors->PF_GetFloatingPointColorFromColorDef(host.effect_ref(), &def, &out),
            PF_Err_BAD_CALLBACK_PARAM);
  // The two failed calls are counted along with the two successful ones.
  EXPECT_EQ(host.records().color_param_calls, 4);
}

TEST_F(SuitesTest, ParamUiUpdatesAreRecordedAsCopies) {
  const auto* utils = Get<PF_ParamUtilsSuite2>(kPFParamUtilsSuite, 2);
  PF_ParamDef def{};
  def.param_type = PF_Param_FIX_SLIDER;
  // The two appended parameters take indices 1 and 2, after the input layer's slot, which makes 3
  // the first invalid index.
  host.AppendParam(def);
  host.AppendParam(def);
  def.ui_flags = PF_PUI_DISABLED;
  host.faults().update_param_ui_status = 12;
  host.faults().update_param_ui_fail_index = 2;
  EXPECT_EQ(utils->PF_UpdateParamUI(host.effect_ref(), 1, &def), 0);
  // Changing def after the first call shows that the record holds a copy: entry 0 must keep
  // PF_PUI_DISABLED.
  def.ui_flags = 0;
  EXPECT_EQ(utils->PF_UpdateParamUI(host.effect_ref(), 2, &def), 12);
  EXPECT_EQ(utils->PF_UpdateParamUI(host.effect_ref(), 3, &def), PF_Err_INVALID_INDEX);
  const auto& calls = host.records().ui_updates;
  // The failed update and the one with the invalid index are recorded too.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].index, 1);
  EXPECT_EQ(calls[0].def.ui_flags, PF_PUI_DISABLED);
  EXPECT_EQ(calls[1].def.ui_flags, 0);
  EXPECT_EQ(host.param(1).ui_flags, 0);  // the host's own array is left alone
}

}  // namespace
}  // namespace vox::host
