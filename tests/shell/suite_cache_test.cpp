// The suite cache inside a command's context: acquire once, release once, in
// a fixed order, and nothing left held when a getter fails.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/software_host.h"
#include "effect/effect_context.h"
#include "effect/failure.h"
#include "shell/main_entry.h"

namespace vox {
namespace {

using host::SoftwareHost;
using host::SuiteFault;

// Runs body inside a fresh context the way the entry point does.
template <typename Body>
PF_Err InContext(SoftwareHost& host, Body body) {
  return RunGuarded([&] {
    EffectContext context(&host.in_data(), &host.out_data(), host.params(), nullptr);
    body(context.suites);
    return PF_Err_NONE;
  });
}

TEST(SuiteCache, GetterTwiceAcquiresOnceAndReleasesOnce) {
  SoftwareHost host(&MainEntry);
  ASSERT_EQ(InContext(host,
                      [](SuiteCache& suites) {
                        const PF_WorldSuite1* first = suites.GetWorldSuite1();
                        EXPECT_NE(first, nullptr);
                        EXPECT_EQ(suites.GetWorldSuite1(), first);
                      }),
            PF_Err_NONE);
  const host::SuiteCount count = host.basic_suite().count(kPFWorldSuite, 1);
  EXPECT_EQ(count.acquired, 1);
  EXPECT_EQ(count.released, 1);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

TEST(SuiteCache, NoGetterTouchesNoSuite) {
  SoftwareHost host(&MainEntry);
  ASSERT_EQ(InContext(host, [](SuiteCache&) {}), PF_Err_NONE);
  EXPECT_TRUE(host.basic_suite().counts().empty());
}

// A refusal and a success that hands out no table both end the command with
// 516; the two suites acquired before are released, the failed one is not.
class FailingThirdGetter : public ::testing::TestWithParam<SuiteFault::Mode> {};

TEST_P(FailingThirdGetter, Ends516AndReleasesTheFirstTwo) {
  SoftwareHost host(&MainEntry);
  host.faults().suites.push_back({kAEGPLightSuite, 1, GetParam(), 7});
  bool went_on = false;
  EXPECT_EQ(InContext(host,
                      [&](SuiteCache& suites) {
                        suites.GetStreamSuite4();
                        suites.GetLayerSuite5();
                        suites.GetLightSuite1();
                        went_on = true;
                      }),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(host.basic_suite().count(kAEGPStreamSuite, 4).released, 1);
  EXPECT_EQ(host.basic_suite().count(kAEGPLayerSuite, 5).released, 1);
  EXPECT_EQ(host.basic_suite().count(kAEGPLightSuite, 1).released, 0);
  EXPECT_EQ(host.basic_suite().unbalanced_releases(), 0);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

INSTANTIATE_TEST_SUITE_P(Modes, FailingThirdGetter,
                         ::testing::Values(SuiteFault::Mode::kRefuse,
                                           SuiteFault::Mode::kNullPointer),
                         [](const ::testing::TestParamInfo<SuiteFault::Mode>& case_info) {
                           return case_info.param == SuiteFault::Mode::kRefuse ? "Refused"
                                                                               : "NullTable";
                         });

TEST(SuiteCache, WithoutBasicSuiteTheContextRaises516) {
  SoftwareHost host(&MainEntry);
  host.in_data().pica_basicP = nullptr;
  EXPECT_EQ(InContext(host, [](SuiteCache&) { ADD_FAILURE() << "body ran"; }),
            PF_Err_BAD_CALLBACK_PARAM);
}

// The host's basic suite counts but keeps no order, so a pass-through in front
// of it logs the releases. Its functions take no context: one log at a time.
std::vector<std::pair<std::string, std::int32_t>>* g_release_log = nullptr;
SPBasicSuite* g_forward = nullptr;

SPErr LoggingAcquire(const char* name, std::int32_t version, const void** suite) {
  return g_forward->AcquireSuite(name, version, suite);
}
SPErr LoggingRelease(const char* name, std::int32_t version) {
  g_release_log->emplace_back(name, version);
  return g_forward->ReleaseSuite(name, version);
}

TEST(SuiteCache, ReleasesInItsFixedOrder) {
  SoftwareHost host(&MainEntry);
  std::vector<std::pair<std::string, std::int32_t>> log;
  g_release_log = &log;
  g_forward = host.basic_suite().table();
  SPBasicSuite logging{&LoggingAcquire, &LoggingRelease};
  host.in_data().pica_basicP = &logging;

  ASSERT_EQ(InContext(host,
                      [](SuiteCache& suites) {
                        suites.GetWorldSuite1();
                        suites.GetColorParamSuite1();
                        suites.GetParamUtilsSuite2();
                        suites.GetPFInterfaceSuite1();
                        suites.GetLayerSuite5();
                        suites.GetLightSuite1();
                        suites.GetStreamSuite4();
                      }),
            PF_Err_NONE);
  const std::vector<std::pair<std::string, std::int32_t>> expected = {
      {"AEGP Stream Suite", 4},  {"AEGP PF Interface Suite", 1}, {"PF Param Utils Suite", 2},
      {"AEGP Light Suite", 1},   {"PF World Suite", 1},          {"AEGP Layer Suite", 5},
      {"PF ColorParamSuite", 1},
  };
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
  g_release_log = nullptr;
  g_forward = nullptr;
}

}  // namespace
}  // namespace vox
