// Driving an effect: parameter registration, checkouts of layers and values,
// progress, leaks, and the host's records.
#include "host/software_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_test_support.h"

namespace vox::host {
namespace {

// A fake effect that registers a group, a layer defaulting to the input and a
// popup, and checks out the layer at render time without giving it back.
PF_Err FakeEntry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*, void*) {
  // The three registrations land at indices 1 to 3, because the host keeps index 0 for the input
  // layer.
  if (cmd == PF_Cmd_PARAMS_SETUP) {
    PF_ParamDef def{};
    def.param_type = PF_Param_GROUP_START;
    in->utils->ansi.strcpy(def.name, "group");
    def.uu.id = 1;
    // Returning at once means a refusal stops the later registrations and leaves num_params unset,
    // which RefusedAddParamEndsRegistration relies on.
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
    // Cleared between registrations so that the name and union values of the last parameter do not
    // carry over into the next.
    def = PF_ParamDef{};
    def.param_type = PF_Param_LAYER;
    def.u.ld.dephault = PF_LayerDefault_MYSELF;
    def.uu.id = 2;
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
    def = PF_ParamDef{};
    def.param_type = PF_Param_POPUP;
    def.u.pd.value = 2;
    def.uu.id = 3;
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
    // Counts the input layer as well as the three parameters added above.
    out->num_params = 4;
  }
  if (cmd == PF_Cmd_ABOUT) {
    in->utils->ansi.sprintf(out->return_msg, "%s v%d.%d", "fake", in->version.major, 7);
  }
  // Turns a missing basic suite into a status, so a test can tell from GlobalSetup's result
  // whether null_basic_suite took effect.
  if (cmd == PF_Cmd_GLOBAL_SETUP && in->pica_basicP == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return PF_Err_NONE;
}

// Each test starts with an input layer set and FakeEntry's parameters registered, so the host's
// records already hold one PARAMS_SETUP command before the test body runs.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetInputLayer(input);
    ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  }
  // Checks out at the fixed time 60, step 2, scale 600, which CheckoutsAreBookedUntilCheckedIn
  // compares with the booking. A status other than want fails the test but does not stop it, and
  // def is returned even after a refusal.
  PF_ParamDef Checkout(PF_ParamIndex index, PF_Err want = PF_Err_NONE) {
    PF_ParamDef def{};
    EXPECT_EQ(host.in_data().inter.checkout_param(host.effect_ref(), index, 60, 2, 600, &def),
              want);
    return def;
  }
  PF_Err Checkin(PF_ParamDef& def) {
    return host.in_data().inter.checkin_param(host.effect_ref(), &def);
  }

  SoftwareHost host{&FakeEntry};
  image::HostImage input{8, 6, image::Depth::k8, 4};
};

TEST_F(HostTest, ParamsSetupBuildsTheArrayAfterTheInputLayer) {
  ASSERT_EQ(host.num_params(), 4);
  EXPECT_EQ(host.param(0).param_type, PF_Param_LAYER);
  EXPECT_EQ(host.param(0).u.ld.data, input.world().data);
  EXPECT_STREQ(host.param(1).name, "group");
  EXPECT_EQ(host.param(3).u.pd.value, 2);
  // The array holds pointers to the same definitions that param() returns, not copies.
  EXPECT_EQ(host.params()[3], &host.param(3));
  // The input layer does not come through add_param, so the records are one behind the parameter
  // indices: entry 1 is the layer with id 2, found at param(2).
  ASSERT_EQ(host.records().add_params.size(), 3u);
  EXPECT_EQ(host.records().add_params[1].def.uu.id, 2);
  // Layers other than the input carry no pixels in the array: they must be checked out.
  EXPECT_EQ(host.param(2).u.ld.data, nullptr);
  EXPECT_EQ(host.param(2).u.ld.dephault, PF_LayerDefault_MYSELF);

  // Sending setup again starts over.
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  // Without a fresh start the count would be 7: the input layer and two sets of three.
  EXPECT_EQ(host.num_params(), 4);
}

TEST_F(HostTest, RefusedAddParamEndsRegistration) {
  host.faults().refuse_add_param_at = 2;
  host.faults().add_param_status = 33;
  // Drops what SetUp recorded, so the size and the entry checked below belong to this run alone.
  host.ClearRecords();
  EXPECT_EQ(host.ParamsSetup(), 33);
  // The input layer and the group remain; the refused layer is not added, though its attempt is
  // still recorded with the answer 33.
  EXPECT_EQ(host.num_params(), 2);
  ASSERT_EQ(host.records().add_params.size(), 2u);
  EXPECT_EQ(host.records().add_params[1].answer, 33);
}

TEST_F(HostTest, LayerCheckoutFollowsTheChosenSource) {
  image::HostImage other(5, 3, image::Depth::k8, 12);
  struct Case {
    LayerSource source;
    const void* data;
    A_long width;
  };
  // The input is 8 pixels wide and the other image 5, so the width alone tells which source was
  // lent. No source is a successful checkout with null data and width 0.
  const Case cases[] = {{{LayerSource::Kind::kMyself, nullptr, nullptr}, input.world().data, 8},
                        {{LayerSource::Kind::kImage, &other, nullptr}, other.world().data, 5},
                        {{LayerSource::Kind::kNone, nullptr, nullptr}, nullptr, 0}};
  for (const Case& c : cases) {
    host.SetLayer(SoftwareHost::kDropLayerIndex, c.source);
    PF_ParamDef def = Checkout(2);
    EXPECT_EQ(def.u.ld.data, c.data);
    EXPECT_EQ(def.u.ld.width, c.width);
    // A checkout without pixels is booked like the others and has to be checked in too.
    EXPECT_EQ(host.outstanding_checkouts(), 1);
    EXPECT_EQ(Checkin(def), PF_Err_NONE);
  }
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

// A layer lent for one checkout goes back to its owner at the check-in, and
// is not lent again until it is set anew.
TEST_F(HostTest, ALayerLentOnceIsGivenBackAtItsCheckin) {
  image::HostImage drop(5, 3);
  int given_back = 0;
  // The callback runs at the check-in, not at the checkout, so the owner must keep the image alive
  // until then.
  host.SetDropLayer(drop, [&] { ++given_back; });
  PF_ParamDef lent = Checkout(2);
  EXPECT_EQ(lent.u.ld.data, drop.world().data);
  EXPECT_EQ(given_back, 0);
  EXPECT_EQ(Checkin(lent), PF_Err_NONE);
  EXPECT_EQ(given_back, 1);
  // The loan is used up, so a second checkout is refused, and it does not run the callback again.
  Checkout(2, PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(given_back, 1);

  // Set without a callback, the layer is not limited to one loan: it can be checked out again
  // after its check-in, and the earlier callback stays silent.
  host.SetDropLayer(drop);
  PF_ParamDef kept = Checkout(2);
  EXPECT_EQ(kept.u.ld.data, drop.world().data);
  EXPECT_EQ(Checkin(kept), PF_Err_NONE);
  EXPECT_EQ(given_back, 1);
  PF_ParamDef again = Checkout(2);
  EXPECT_EQ(Checkin(again), PF_Err_NONE);
}

TEST_F(HostTest, CheckoutsAreBookedUntilCheckedIn) {
  host.SetPopup(3, 1);
  PF_ParamDef popup = Checkout(3);
  EXPECT_EQ(popup.u.pd.value, 1);
  PF_ParamDef layer = Checkout(2);
  ASSERT_EQ(host.checked_out().size(), 2u);
  // Bookings keep the order of the checkouts, so the popup comes first although its index is
  // higher.
  EXPECT_EQ(host.checked_out()[0].call.index, 3);
  EXPECT_EQ(host.checked_out()[0].call.what_time, 60);
  EXPECT_EQ(host.checked_out()[0].call.time_scale, 600u);
  EXPECT_NE(host.Leaks().find("parameter 3"), std::string::npos);

  EXPECT_EQ(Checkin(popup), PF_Err_NONE);
  EXPECT_EQ(Checkin(popup), PF_Err_BAD_CALLBACK_PARAM);  // twice in
  EXPECT_EQ(host.records().bad_checkins, 1);
  EXPECT_EQ(Checkin(layer), PF_Err_NONE);
  EXPECT_EQ(host.outstanding_checkouts(), 0);
  // Nothing is outstanding any more, but the refused second check-in still counts against the host
  // until the records are cleared.
  EXPECT_FALSE(host.Clean());
  host.ClearRecords();
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

TEST_F(HostTest, CheckoutRefusalsAndBadIndices) {
  // The count covers only checkouts of refuse_checkout_index. Checkout(2) is passed over, the
  // first Checkout(3) succeeds and the second is refused with 21; counting every call would have
  // refused the first one.
  host.faults().refuse_checkout_at = 2;
  host.faults().refuse_checkout_index = 3;
  host.faults().checkout_status = 21;
  PF_ParamDef a = Checkout(2);
  PF_ParamDef b = Checkout(3);
  Checkout(3, 21);
  Checkout(4, PF_Err_INVALID_INDEX);
  Checkout(-1, PF_Err_INVALID_INDEX);
  // Of five attempts only the two that succeeded are booked, while the records keep all five.
  EXPECT_EQ(host.outstanding_checkouts(), 2);
  EXPECT_EQ(host.records().checkouts.size(), 5u);
  host.faults().refuse_checkin_at = 1;
  host.faults().checkin_status = 8;
  EXPECT_EQ(Checkin(a), 8);  // refused, yet given back
  EXPECT_EQ(Checkin(b), PF_Err_NONE);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

TEST_F(HostTest, ProgressIsRecordedAndInterruptedAtTheNthReport) {
  host.faults().interrupt_progress_at = 2;
  const auto progress = host.in_data().inter.progress;
  EXPECT_EQ(progress(host.effect_ref(), 8192, 65536), PF_Err_NONE);
  EXPECT_EQ(progress(host.effect_ref(), 32768, 65536), PF_Interrupt_CANCEL);
  // The interruption applies to the second report alone; a later one is answered normally.
  EXPECT_EQ(progress(host.effect_ref(), 65536, 65536), PF_Err_NONE);
  ASSERT_EQ(host.records().progress.size(), 3u);
  EXPECT_EQ(host.records().progress[1].current, 32768);
  EXPECT_FALSE(host.records().progress[1].from_iteration);
}

TEST_F(HostTest, CommandsSeeTheHostsRecords) {
  EXPECT_EQ(host.About(), PF_Err_NONE);
  EXPECT_EQ(host.ReturnMessage(), "fake v13.7");
  EXPECT_EQ(host.GlobalSetup(), PF_Err_NONE);
  // Set after one successful GlobalSetup, so the same command is seen both with and without a
  // basic suite.
  host.faults().null_basic_suite = true;
  EXPECT_EQ(host.GlobalSetup(), PF_Err_BAD_CALLBACK_PARAM);
  // The list begins with the command SetUp sent, and the failed global setup is recorded like the
  // successful one.
  EXPECT_EQ(host.records().commands,
            (std::vector<PF_Cmd>{PF_Cmd_PARAMS_SETUP, PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP,
                                 PF_Cmd_GLOBAL_SETUP}));
}

// Builds its own host because HostTest's SetUp would already have given it an input layer.
TEST(SoftwareHost, RenderNeedsAnInputLayer) {
  SoftwareHost host(&testing::NoEffect);
  image::HostImage output(8, 6);
  EXPECT_THROW(host.Render(output), std::logic_error);
  image::HostImage input(8, 6);
  // This overload supplies the input itself, and the host's in_data then reports a size of 8 x 6.
  EXPECT_EQ(host.Render(input, output), PF_Err_NONE);
  EXPECT_EQ(host.in_data().width, 8);
  EXPECT_EQ(host.in_data().height, 6);
}

}  // namespace
}  // namespace vox::host
