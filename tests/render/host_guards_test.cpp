// The scoped checkout, the scoped host image and the colour readers, against
// the software host's bookkeeping and fault injection.
#include "effect/host_guards.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "image/host_image.h"
#include "host/software_host.h"
#include "effect/effect_context.h"
#include "effect/failure.h"
#include "shell/main_entry.h"
#include "effect/param_index.h"

namespace vox {
namespace {

// Runs the guards and colour readers against a SoftwareHost that records checkouts, check-ins and
// world allocations and can be told to refuse a given call. A test arranges its faults, builds a
// context over the host's current data and then drives the guard. Where destruction matters, the
// guard lives in an inner block, so the counts read after that block include whatever its
// destructor gave back. Clean() then confirms that nothing is still held.
class HostGuardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameters have to be registered before any can be checked out, so this comes first; a
    // failure ends the set-up.
    ASSERT_EQ(host_.ParamsSetup(), PF_Err_NONE);
    host_.SetInputLayer(input_);
    host_.SetTime(48, 2, 24);
    // Cleared last, so the counts in a test start at zero and hold nothing from the set-up.
    host_.ClearRecords();
  }

  // A render-like context over the host's current records.
  std::unique_ptr<EffectContext> Context() {
    // The context is given pointers into host_ and output_. Both are fixture members and so
    // outlive it, and a guard declared after the context in a test is destroyed before it.
    return std::make_unique<EffectContext>(&host_.in_data(), &host_.out_data(), host_.params(),
                                           &output_.world());
  }

  host::SoftwareHost host_{MainEntry};
  image::HostImage input_{8, 6, image::Depth::k8, 8};
  image::HostImage output_{8, 6, image::Depth::k8, 8};
};

TEST_F(HostGuardsTest, CheckoutHoldsTheLayerAtTheRenderTime) {
  {
    auto context = Context();
    ParamCheckout drop(*context, kDropLayer);
    // Until a checkout succeeds the guard offers no image.
    EXPECT_EQ(drop.LayerImage(), nullptr);
    ASSERT_EQ(drop.Checkout(), PF_Err_NONE);
    ASSERT_NE(drop.LayerImage(), nullptr);
    EXPECT_EQ(drop.LayerImage()->data, input_.world().data);  // the default: the layer itself
    ASSERT_EQ(host_.records().checkouts.size(), 1u);
    const host::CheckoutCall& call = host_.records().checkouts[0];
    EXPECT_EQ(call.index, kDropLayer);
    // Time, step and scale come from SetTime(48, 2, 24) in the set-up; the guard itself is passed
    // only the parameter index.
    EXPECT_EQ(call.what_time, 48);
    EXPECT_EQ(call.time_step, 2);
    EXPECT_EQ(call.time_scale, 24u);

    // A second checkout gives the first back before taking it again.
    ASSERT_EQ(drop.Checkout(), PF_Err_NONE);
    // This check-in came from inside the second Checkout(), so two checkouts and one check-in
    // leave one outstanding.
    EXPECT_EQ(host_.records().checkins, 1);
    EXPECT_EQ(host_.outstanding_checkouts(), 1);
  }
  // The destructor gave back the second checkout, the other check-in of the two.
  EXPECT_EQ(host_.records().checkins, 2);
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

TEST_F(HostGuardsTest, NoLayerHasNoImage) {
  host_.SetNoDropLayer();
  auto context = Context();
  ParamCheckout drop(*context, kDropLayer);
  // Success alone does not promise an image: with no layer chosen the status is still PF_Err_NONE,
  // so a caller has to test LayerImage() as well. The checkout is real all the same and is owed a
  // check-in.
  ASSERT_EQ(drop.Checkout(), PF_Err_NONE);
  EXPECT_EQ(drop.LayerImage(), nullptr);
  EXPECT_EQ(drop.Checkin(), PF_Err_NONE);
  EXPECT_EQ(drop.Checkin(), PF_Err_NONE);  // nothing left to give back
  EXPECT_EQ(host_.records().checkins, 1);
}

TEST_F(HostGuardsTest, FailedCheckoutOrCheckinLeavesTheGuardEmpty) {
  // Call numbers count from 1, so the first checkout and the first check-in are refused and later
  // ones go through.
  host_.faults().refuse_checkout_at = 1;
  host_.faults().refuse_checkin_at = 1;
  {
    auto context = Context();
    ParamCheckout drop(*context, kDropLayer);
    EXPECT_EQ(drop.Checkout(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(drop.LayerImage(), nullptr);
    ASSERT_EQ(drop.Checkout(), PF_Err_NONE);
    // A refused check-in still empties the guard. Keeping the entry would make the destructor ask
    // again, and the count after the block would be 2 instead of 1.
    EXPECT_EQ(drop.Checkin(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(drop.LayerImage(), nullptr);
  }
  // Neither failure is followed by a give-back from the destructor.
  EXPECT_EQ(host_.records().checkins, 1);
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

// A second checkout whose give-back of the first is refused returns that
// status and asks for nothing more: the guard is empty afterwards.
TEST_F(HostGuardsTest, RefusedCheckinOnReCheckoutEndsTheCheckout) {
  host_.faults().refuse_checkin_at = 1;
  {
    auto context = Context();
    ParamCheckout drop(*context, kDropLayer);
    ASSERT_EQ(drop.Checkout(), PF_Err_NONE);
    // The guard already holds a checkout, so this call starts with a check-in; that is the call
    // refused here, and its status comes back.
    EXPECT_EQ(drop.Checkout(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(drop.LayerImage(), nullptr);
    // Still the one from the first call: the host was not asked for another after the refusal.
    EXPECT_EQ(host_.records().checkouts.size(), 1u);
  }
  EXPECT_EQ(host_.records().checkins, 1);
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

TEST_F(HostGuardsTest, WorldBufferAllocatesAnUnclearedEightBitImage) {
  {
    auto context = Context();
    WorldBuffer buffer(*context);
    EXPECT_EQ(buffer.Image(), nullptr);
    ASSERT_EQ(buffer.Allocate(8, 6), PF_Err_NONE);
    const PF_EffectWorld* image = buffer.Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 6);
    EXPECT_EQ(image->world_flags & PF_WorldFlag_DEEP, 0);
    // Eight pixels of four bytes fill 32 bytes, yet a row is longer, so code walking this image
    // must step by rowbytes and not by width.
    EXPECT_GT(image->rowbytes, 8 * 4);  // the host pads rows
    // Not cleared: the host's uncleared byte is still there.
    EXPECT_EQ(static_cast<const std::uint8_t*>(image->data)[0], host::kUnclearedByte);

    // A second allocation disposes of the first.
    ASSERT_EQ(buffer.Allocate(3, 2), PF_Err_NONE);
    // Two allocations less one disposal leave one world outstanding, the 3 x 2 one.
    EXPECT_EQ(host_.worlds().allocations(), 2);
    EXPECT_EQ(host_.worlds().disposals(), 1);
    EXPECT_EQ(host_.worlds().outstanding(), 1u);
  }
  EXPECT_EQ(host_.worlds().disposals(), 2);
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

TEST_F(HostGuardsTest, FailedAllocateOrDisposeLeavesTheBufferEmpty) {
  host_.faults().refuse_new_world_at = 1;
  host_.faults().refuse_dispose_world_at = 1;
  {
    auto context = Context();
    WorldBuffer buffer(*context);
    EXPECT_EQ(buffer.Allocate(8, 6), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(buffer.Image(), nullptr);
    // The second request is past the refused one, which shows that a failed Allocate() leaves the
    // buffer usable.
    ASSERT_EQ(buffer.Allocate(8, 6), PF_Err_NONE);
    EXPECT_EQ(buffer.Dispose(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(buffer.Image(), nullptr);
  }
  // The single disposal is the refused one; the destructor found an empty buffer and did not try
  // again.
  EXPECT_EQ(host_.worlds().disposals(), 1);
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

TEST_F(HostGuardsTest, MissingWorldSuiteRaisesWithNothingHeld) {
  host_.faults().suites.push_back({kPFWorldSuite, -1});
  {
    auto context = Context();
    WorldBuffer buffer(*context);
    // Caught by hand instead of with EXPECT_THROW, because the status carried by the exception is
    // checked too.
    try {
      static_cast<void>(buffer.Allocate(8, 6));
      ADD_FAILURE() << "no raise";
    } catch (const RaisedStatus& raised) {
      EXPECT_EQ(raised.status, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_EQ(buffer.Image(), nullptr);
  }
  EXPECT_EQ(host_.worlds().allocations(), 0);
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

// ---- colour readers ---------------------------------------------------------------

TEST_F(HostGuardsTest, ReadColor8IsOpaqueAndGivesTheParameterBack) {
  // The stored alpha of 17 must not come through: the reader answers 255 whatever the parameter
  // holds.
  host_.SetColor(kLightColor, {17, 200, 100, 50});
  const PF_Pixel color = ReadColor8(&host_.in_data(), kLightColor, 48, 2, 24);
  EXPECT_EQ(color.alpha, 255);
  EXPECT_EQ(color.red, 200);
  EXPECT_EQ(color.green, 100);
  EXPECT_EQ(color.blue, 50);
  ASSERT_EQ(host_.records().checkouts.size(), 1u);
  EXPECT_EQ(host_.records().checkouts[0].what_time, 48);
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

TEST_F(HostGuardsTest, RefusedColorCheckoutReadsTheDefault) {
  host_.SetColor(kLightColor, {255, 10, 20, 30});
  // One version on each side of 12.11, where ReadColor16 changes from widened bytes to floats, so
  // both of its paths meet the refusal.
  for (const A_short major : {A_short{12}, A_short{13}}) {
    SCOPED_TRACE(major);
    host_.SetVersion(major, 0);
    host_.ClearRecords();
    host_.faults().refuse_checkout_at = 1;
    auto context = Context();
    const PF_Pixel c8 = ReadColor8(&host_.in_data(), kLightColor, 0, 1, 30);
    EXPECT_EQ(c8.red, 255);
    EXPECT_EQ(c8.green, 255);
    EXPECT_EQ(c8.blue, 255);
    // Restarts the call count as well, so the refusal at call 1 strikes the 16-bit read too. White
    // must follow directly from it: a second try as 8 bits would succeed and read 10, 20, 30.
    host_.ClearRecords();
    const PF_Pixel16 c16 = ReadColor16(*context, kLightColor, 0, 1, 30);
    EXPECT_EQ(c16.alpha, 32768);
    EXPECT_EQ(c16.red, 32768);
    EXPECT_EQ(c16.blue, 32768);
    EXPECT_EQ(host_.records().checkins, 0);  // nothing was checked out
    EXPECT_EQ(host_.records().color_param_calls, 0);
  }
  host_.faults().refuse_checkout_at = 0;
}

TEST_F(HostGuardsTest, ReadColor16WidensEightBitsBeforeVersion12_11) {
  host_.SetVersion(12, 10);
  // The expected values equal (c * 32768 + 128) / 255 in integers. For 1 that is 32896 / 255 =
  // 129, where plain truncation of 128.5 would give 128; 255 lands exactly on 32768.
  const struct {
    A_u_char c8;
    A_u_short c16;
  } cases[] = {{0, 0}, {1, 129}, {128, 16448}, {254, 32640}, {255, 32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c8));
    host_.SetColor(kLightColor, {0, c.c8, c.c8, c.c8});
    host_.ClearRecords();
    auto context = Context();
    const PF_Pixel16 color = ReadColor16(*context, kLightColor, 0, 1, 30);
    EXPECT_EQ(color.red, c.c16);
    EXPECT_EQ(color.green, c.c16);
    EXPECT_EQ(color.blue, c.c16);
    EXPECT_EQ(color.alpha, 32768);  // 8-bit alpha 255, widened
    EXPECT_EQ(host_.records().color_param_calls, 0);
  }
}

TEST_F(HostGuardsTest, ReadColor16ConvertsFloatsFromVersion12_11) {
  // Values are held to 0..1, scaled by 32768 and truncated: 0.99999 gives 32767.67 and so 32767,
  // while 1.2 and -0.1 end at 32768 and 0.
  const struct {
    float value;
    A_u_short expected;
  } cases[] = {{1.0f, 32768}, {0.5f, 16384}, {1.2f, 32768}, {-0.1f, 0}, {0.99999f, 32767}};
  // The first version with floats, and a later major whose minor is 0; a test of the minor number
  // alone would turn 13.0 away.
  for (const PF_SpecVersion version : {PF_SpecVersion{12, 11}, PF_SpecVersion{13, 0}}) {
    host_.SetVersion(version.major, version.minor);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.value);
      host_.faults().color_param_value = PF_PixelFloat{c.value, c.value, 0.25f, c.value};
      host_.ClearRecords();
      {
        auto context = Context();
        const PF_Pixel16 color = ReadColor16(*context, kLightColor, 0, 1, 30);
        // On this path alpha is converted from the suite's value like the colours, not fixed at
        // opaque as on the 8-bit path.
        EXPECT_EQ(color.alpha, c.expected);
        EXPECT_EQ(color.red, c.expected);
        EXPECT_EQ(color.green, 8192);
        EXPECT_EQ(color.blue, c.expected);
        EXPECT_EQ(host_.records().color_param_calls, 1);
      }
      EXPECT_TRUE(host_.Clean()) << host_.Leaks();
    }
  }
}

TEST_F(HostGuardsTest, ReadColor16FallsBackToEightBitsWhenTheSuiteFails) {
  host_.SetColor(kLightColor, {0, 128, 1, 255});
  host_.faults().color_param_status = PF_Err_INTERNAL_STRUCT_DAMAGED;
  {
    auto context = Context();
    const PF_Pixel16 color = ReadColor16(*context, kLightColor, 0, 1, 30);
    // Opaque although the parameter's alpha is 0, which shows that the value came through the
    // 8-bit reader.
    EXPECT_EQ(color.alpha, 32768);
    EXPECT_EQ(color.red, 16448);
    EXPECT_EQ(color.green, 129);
    EXPECT_EQ(color.blue, 32768);
  }
  EXPECT_EQ(host_.records().checkouts.size(), 2u);  // once for floats, once as 8 bits
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

TEST_F(HostGuardsTest, ReadColor16WithoutTheSuiteRaisesBeforeCheckingOut) {
  host_.faults().suites.push_back({kPFColorParamSuite, -1});
  {
    auto context = Context();
    // The raise comes before the checkout, so there is nothing to give back while the exception
    // unwinds.
    EXPECT_THROW(static_cast<void>(ReadColor16(*context, kLightColor, 0, 1, 30)), RaisedStatus);
  }
  EXPECT_TRUE(host_.records().checkouts.empty());
  EXPECT_TRUE(host_.Clean()) << host_.Leaks();
}

}  // namespace
}  // namespace vox
