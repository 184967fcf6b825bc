// The light controls' interface state (commands 13 and 14) and the
// light-dependency flag (command 18).
#include <ostream>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/software_host.h"
#include "shell/main_entry.h"
#include "effect/param_index.h"

namespace vox {
namespace {

using host::SoftwareHost;

// The order matters: the tests match the i-th recorded update with the i-th entry here, and the
// direction has to come last.
constexpr PF_ParamIndex kLightControls[] = {kLightIntensity, kLightColor,    kLightType,
                                            kLightHeight,    kLightPosition, kLightDirection};

class ParamUi : public ::testing::Test {
 protected:
  // Parameter setup must run first, since the tests then edit the descriptors it registered.
  // Clearing the records afterwards leaves only what the command under test causes.
  void SetUp() override {
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
    host.ClearRecords();
  }

  void Choose(A_long using_choice, A_long light_type) {
    host.SetPopup(kUsing, using_choice);
    host.SetPopup(kLightType, light_type);
  }

  // This refers to the live record, which ClearRecords empties; a test that needs the updates
  // after that must copy them.
  const std::vector<host::UpdateParamUiCall>& updates() const { return host.records().ui_updates; }

  SoftwareHost host{&MainEntry};
};

// The two popup choices and the controls they should disable. all_disabled covers all six controls
// and outweighs the two single flags, which are false wherever it is set.
struct UiCase {
  A_long using_choice;
  A_long light_type;
  bool position_disabled;
  bool direction_disabled;
  bool all_disabled;
};
void PrintTo(const UiCase& c, std::ostream* os) {
  *os << "using " << c.using_choice << ", light type " << c.light_type;
}

// Test names may hold only letters, digits and underscores and must be unique, so the name is
// built from both popup values.
std::string UiCaseName(const ::testing::TestParamInfo<UiCase>& case_info) {
  return "Using" + std::to_string(case_info.param.using_choice) + "Type" +
         std::to_string(case_info.param.light_type);
}

class UiState : public ParamUi, public ::testing::WithParamInterface<UiCase> {};

// Each update is the host's own descriptor with only the disabled bit and, for
// a disabled slider or angle, the collapse bit changed.
TEST_P(UiState, SixUpdatesFromCopiesOfTheHostsDescriptors) {
  const UiCase& c = GetParam();
  Choose(c.using_choice, c.light_type);
  // Fold states differ from registration so that a reset to defaults shows.
  host.param(kLightIntensity).flags = 0;
  // The height starts collapsed and the intensity open. An enabled control must keep either state,
  // which a fresh copy of the registered defaults would not.
  host.param(kLightHeight).flags = PF_ParamFlag_COLLAPSE_TWIRLY;
  host.param(kLightPosition).ui_flags = 0;
  // Taken after the edits above and before the command, these copies serve twice: as the base of
  // each expected update and as proof that the host's own descriptors stayed as they were.
  std::vector<PF_ParamDef> before;
  for (PF_ParamIndex index : kLightControls) before.push_back(host.param(index));

  ASSERT_EQ(host.UpdateParamsUi(), PF_Err_NONE);
  // This has to stop the test on a mismatch, because the loop indexes six updates.
  ASSERT_EQ(updates().size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const PF_ParamIndex index = kLightControls[i];
    SCOPED_TRACE(index);
    const bool disabled = c.all_disabled || (index == kLightPosition && c.position_disabled) ||
                          (index == kLightDirection && c.direction_disabled);
    PF_ParamDef expected = before[i];
    // The bit is cleared as well as set, so a control that was disabled before comes back when its
    // choice allows it.
    expected.ui_flags =
        disabled ? (expected.ui_flags | PF_PUI_DISABLED) : (expected.ui_flags & ~PF_PUI_DISABLED);
    const bool folds =
        index == kLightIntensity || index == kLightHeight || index == kLightDirection;
    // Collapsing goes one way: disabling folds the control, but enabling it does not unfold it.
    // With using 1 and light type 1 the height is enabled and still keeps the collapse bit it
    // started with.
    if (disabled && folds) expected.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;

    EXPECT_EQ(updates()[i].index, index);
    EXPECT_EQ(updates()[i].def.ui_flags, expected.ui_flags);
    EXPECT_EQ(updates()[i].def.flags, expected.flags);
    // The two checks before this one give readable failures; comparing the whole descriptor also
    // catches a change in any other field.
    EXPECT_EQ(std::memcmp(&updates()[i].def, &expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(&host.param(index), &before[i], sizeof before[i]), 0)
        << "the host's own descriptor was written";
  }
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

// With using 1, light type 1 disables the position and any other type tried, even 9, disables the
// direction. Any other using value tried, including 0, disables all six, whatever the light type.
INSTANTIATE_TEST_SUITE_P(
    UsingByLightType, UiState,
    ::testing::Values(UiCase{1, 1, true, false, false}, UiCase{1, 2, false, true, false},
                      UiCase{1, 9, false, true, false}, UiCase{2, 1, false, false, true},
                      UiCase{2, 2, false, false, true}, UiCase{0, 1, false, false, true}),
    UiCaseName);

TEST_F(ParamUi, UserChangedParamMakesTheSameUpdatesWhicheverChanged) {
  Choose(1, 2);
  ASSERT_EQ(host.UpdateParamsUi(), PF_Err_NONE);
  // A copy and not a reference, because the loop clears the records before each command.
  const std::vector<host::UpdateParamUiCall> reference = updates();
  for (PF_ParamIndex changed : {kUsing, kLightType}) {
    host.ClearRecords();
    ASSERT_EQ(host.UserChangedParam(changed), PF_Err_NONE);
    ASSERT_EQ(updates().size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
      EXPECT_EQ(updates()[i].index, reference[i].index);
      EXPECT_EQ(std::memcmp(&updates()[i].def, &reference[i].def, sizeof(PF_ParamDef)), 0);
    }
  }
}

// The popup choices, the index whose update the host fails, and the result the command should then
// return.
struct StatusCase {
  A_long using_choice;
  A_long light_type;
  PF_ParamIndex failing_index;
  PF_Err expected;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << "using " << c.using_choice << ", light type " << c.light_type << ", index "
      << c.failing_index << " fails";
}

// Every choice of the two popups, each with the last update failing and with
// an earlier one failing.
std::vector<StatusCase> StatusCases() {
  // Four popup combinations with three failing indices each make twelve cases. Only a failure at
  // kLightDirection, the last update, is expected to come back; the same failure at the intensity
  // or the position is dropped.
  std::vector<StatusCase> cases;
  for (const auto& [using_choice, light_type] :
       {std::pair<A_long, A_long>{1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
    cases.push_back({using_choice, light_type, kLightDirection, PF_Err_INTERNAL_STRUCT_DAMAGED});
    cases.push_back({using_choice, light_type, kLightIntensity, PF_Err_NONE});
    cases.push_back({using_choice, light_type, kLightPosition, PF_Err_NONE});
  }
  return cases;
}

class LastUpdateStatus : public ParamUi, public ::testing::WithParamInterface<StatusCase> {};

// Only the update of index 14 decides the result; every update is still made.
TEST_P(LastUpdateStatus, IsTheCommandsResult) {
  const StatusCase& c = GetParam();
  Choose(c.using_choice, c.light_type);
  host.faults().update_param_ui_status = PF_Err_INTERNAL_STRUCT_DAMAGED;
  host.faults().update_param_ui_fail_index = c.failing_index;
  EXPECT_EQ(host.UpdateParamsUi(), c.expected);
  // A failed update must not end the sequence early, so six are recorded even when the first one,
  // the intensity, fails.
  EXPECT_EQ(updates().size(), 6u);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

INSTANTIATE_TEST_SUITE_P(FailingIndex, LastUpdateStatus, ::testing::ValuesIn(StatusCases()),
                         [](const ::testing::TestParamInfo<StatusCase>& case_info) {
                           // The failing index is part of the name because three cases share each
                           // pair of popup values.
                           const StatusCase& c = case_info.param;
                           return "Using" + std::to_string(c.using_choice) + "Type" +
                                  std::to_string(c.light_type) + "Index" +
                                  std::to_string(c.failing_index);
                         });

TEST_F(ParamUi, WithoutParamUtilsSuiteNothingIsUpdated) {
  // With the suite refused the command must fail before its first update, and still give back
  // whatever it had acquired by then.
  host.faults().suites.push_back({kPFParamUtilsSuite, 2, host::SuiteFault::Mode::kRefuse, 1});
  EXPECT_EQ(host.UpdateParamsUi(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_TRUE(updates().empty());
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

// ---- dynamic flags -------------------------------------------------------------------

constexpr PF_OutFlags2 kOtherBits = PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS | (1 << 9);

TEST_F(ParamUi, EffectLightClearsOnlyTheLightsBitAndCompLightsSetsIt) {
  // Three different numbers, so that a checkout passing time, step and scale in the wrong order
  // fails the checks below.
  host.SetTime(60, 2, 24);
  host.out_data().out_flags2 = kOtherBits | PF_OutFlag2_I_USE_3D_LIGHTS;

  host.SetPopup(kUsing, kUsingEffectLight);
  EXPECT_EQ(host.QueryDynamicFlags(), PF_Err_NONE);
  // Equality with the whole word, not a test of one bit, shows that the host's bit 9 and the query
  // flag survive.
  EXPECT_EQ(host.out_data().out_flags2, kOtherBits);

  host.SetPopup(kUsing, kUsingCompLights);
  EXPECT_EQ(host.QueryDynamicFlags(), PF_Err_NONE);
  EXPECT_EQ(host.out_data().out_flags2, kOtherBits | PF_OutFlag2_I_USE_3D_LIGHTS);

  // Each query makes one checkout, of the using popup alone, and one checkin to match it.
  ASSERT_EQ(host.records().checkouts.size(), 2u);
  for (const host::CheckoutCall& call : host.records().checkouts) {
    EXPECT_EQ(call.index, kUsing);
    EXPECT_EQ(call.what_time, 60);
    EXPECT_EQ(call.time_step, 2);
    EXPECT_EQ(call.time_scale, 24u);
  }
  EXPECT_EQ(host.records().checkins, 2);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

// in_array is what the parameter array holds and checked_out what a checkout returns. They differ
// in each case, so reading the wrong one can show.
struct CheckedOutUsingCase {
  A_long in_array;
  A_long checked_out;
  bool uses_lights;
};
void PrintTo(const CheckedOutUsingCase& c, std::ostream* os) {
  *os << "array " << c.in_array << ", checked out " << c.checked_out;
}

class CheckedOutUsing : public ParamUi,
                        public ::testing::WithParamInterface<CheckedOutUsingCase> {};

// The host does not fill the parameter array for this command: the choice
// that counts is the checked-out one, and only 1 means the effect's own light.
TEST_P(CheckedOutUsing, DecidesTheLightsBit) {
  const CheckedOutUsingCase& c = GetParam();
  host.SetPopup(kUsing, c.in_array);
  // The copy differs from the array's descriptor only in its popup value, so the result can depend
  // on nothing else.
  PF_ParamDef checked_out = host.param(kUsing);
  checked_out.u.pd.value = c.checked_out;
  host.SetCheckoutValue(kUsing, checked_out);
  // Starting with the bit both clear and set shows that the command writes it each time and does
  // not merely leave it alone.
  for (const PF_OutFlags2 start : {kOtherBits, kOtherBits | PF_OutFlag2_I_USE_3D_LIGHTS}) {
    host.out_data().out_flags2 = start;
    EXPECT_EQ(host.QueryDynamicFlags(), PF_Err_NONE);
    EXPECT_EQ(host.out_data().out_flags2,
              kOtherBits | (c.uses_lights ? PF_OutFlag2_I_USE_3D_LIGHTS : 0));
  }
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

// In the first case the array says 2 but the checkout says 1, so the bit must be clear. In the
// others the array says 1, while a checked-out 2, 0 or 3 sets it.
INSTANTIATE_TEST_SUITE_P(Choices, CheckedOutUsing,
                         ::testing::Values(CheckedOutUsingCase{2, 1, false},
                                           CheckedOutUsingCase{1, 2, true},
                                           CheckedOutUsingCase{1, 0, true},
                                           CheckedOutUsingCase{1, 3, true}),
                         [](const ::testing::TestParamInfo<CheckedOutUsingCase>& case_info) {
                           return "Array" + std::to_string(case_info.param.in_array) +
                                  "CheckedOut" + std::to_string(case_info.param.checked_out);
                         });

// Not knowing the choice, the effect claims the dependency; nothing was
// checked out, so nothing is checked in.
TEST_F(ParamUi, RefusedCheckoutLeavesTheLightsBitSetWithoutCheckin) {
  // A successful checkout of this choice would clear the bit, so finding it set shows that the
  // refusal decided the outcome.
  host.SetPopup(kUsing, kUsingEffectLight);
  host.faults().refuse_checkout_at = 1;
  // The second start value has the bit clear, so the command must actively set it and not just
  // skip clearing it. The refused checkout is not reported as an error either.
  for (PF_OutFlags2 start : {kOtherBits | PF_OutFlag2_I_USE_3D_LIGHTS, kOtherBits}) {
    host.ClearRecords();
    host.out_data().out_flags2 = start;
    EXPECT_EQ(host.QueryDynamicFlags(), PF_Err_NONE);
    EXPECT_EQ(host.out_data().out_flags2, kOtherBits | PF_OutFlag2_I_USE_3D_LIGHTS);
    EXPECT_EQ(host.records().checkins, 0);
  }
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

}  // namespace
}  // namespace vox
