// Registration of the 22 parameters: order, ids, refusal and every byte of
// every descriptor the host receives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "host/software_host.h"
#include "shell/main_entry.h"
#include "effect/param_table.h"

namespace vox {
namespace {

using host::SoftwareHost;

class ParamsSetup : public ::testing::Test {
 protected:
  const std::vector<host::AddParamCall>& calls() const { return host.records().add_params; }
  const PF_ParamDef& Registered(PF_ParamIndex index) const {
    return calls().at(static_cast<std::size_t>(index - 1)).def;
  }

  SoftwareHost host{&MainEntry};
};

TEST_F(ParamsSetup, AddsTwentyTwoInIdOrderThenCounts23) {
  host.out_data().num_params = 1;
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  std::vector<A_long> ids;
  for (const host::AddParamCall& call : calls()) {
    EXPECT_EQ(call.index, -1);
    ids.push_back(call.def.uu.id);
  }
  const std::vector<A_long> expected = {1,  2,  3,  4,  5,  6,  7,  22, 8,  9,  10,
                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(host.out_data().num_params, 23);
  EXPECT_EQ(host.num_params(), 23);
  EXPECT_TRUE(host.basic_suite().counts().empty()) << "parameter setup uses no suite";
}

TEST_F(ParamsSetup, RefusalStopsAtOnceAndLeavesNumParams) {
  host.faults().refuse_add_param_at = 5;
  host.faults().add_param_status = PF_Err_OUT_OF_MEMORY;
  host.out_data().num_params = 1;
  EXPECT_EQ(host.ParamsSetup(), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(calls().size(), 5u);
  EXPECT_EQ(host.out_data().num_params, 1);
}

// The expected descriptor is built here from the table, member by member, on
// zeroed bytes: any stray byte (a name past its end, an unset union member,
// padding) shows as a difference.
PF_ParamDef ExpectedDescriptor(const ParamSpec& entry) {
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.uu.id = entry.id;
  def.param_type = entry.type;
  if (entry.name != nullptr) std::memcpy(def.name, entry.name, std::strlen(entry.name));
  def.flags = entry.flags;
  def.ui_flags = entry.ui_flags;
  PF_ParamDefUnion& u = def.u;
  switch (entry.type) {
    case PF_Param_LAYER:
      u.ld.dephault = entry.layer_dephault;
      break;
    case PF_Param_POPUP:
      u.pd = {entry.popup.dephault, entry.popup.num_choices, entry.popup.dephault,
              entry.popup.choices};
      break;
    case PF_Param_FIX_SLIDER:
      u.fd.value = u.fd.dephault = entry.slider.dephault;
      u.fd.valid_min = entry.slider.valid_min;
      u.fd.valid_max = entry.slider.valid_max;
      u.fd.slider_min = entry.slider.slider_min;
      u.fd.slider_max = entry.slider.slider_max;
      u.fd.precision = entry.slider.precision;
      break;
    case PF_Param_COLOR:
      u.cd.value = u.cd.dephault = entry.color;
      break;
    case PF_Param_POINT:
      u.td.x_value = u.td.x_dephault = entry.point.x_dephault;
      u.td.y_value = u.td.y_dephault = entry.point.y_dephault;
      break;
    case PF_Param_ANGLE:
      u.ad.value = u.ad.dephault = entry.angle;
      break;
    default:
      break;
  }
  return def;
}

TEST_F(ParamsSetup, EveryByteOutsideTheNamedMembersIsZero) {
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  ASSERT_EQ(calls().size(), kParamTable.size());
  for (std::size_t i = 0; i < kParamTable.size(); ++i) {
    SCOPED_TRACE(kParamTable[i].index);
    const PF_ParamDef expected = ExpectedDescriptor(kParamTable[i]);
    const auto* want = reinterpret_cast<const unsigned char*>(&expected);
    const auto* got = reinterpret_cast<const unsigned char*>(&calls()[i].def);
    for (std::size_t byte = 0; byte < sizeof(PF_ParamDef); ++byte) {
      ASSERT_EQ(got[byte], want[byte]) << "first difference at byte " << byte;
    }
  }
}

// Literal values, so that a slip in the table itself is caught too.
TEST_F(ParamsSetup, KeyValuesReachTheHostExactly) {
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);

  const PF_FixedSliderDef& roughness = Registered(20).u.fd;
  EXPECT_EQ(roughness.valid_min, 65);
  EXPECT_EQ(roughness.valid_max, 32768);
  EXPECT_EQ(roughness.slider_min, 65);
  EXPECT_EQ(roughness.slider_max, 16384);
  EXPECT_EQ(roughness.dephault, 1638);
  EXPECT_EQ(roughness.value, 1638);
  EXPECT_EQ(roughness.precision, 3);

  const PF_FixedSliderDef& softness = Registered(4).u.fd;
  EXPECT_EQ(softness.valid_min, 0);
  EXPECT_EQ(softness.slider_min, 65536);
  EXPECT_EQ(softness.valid_max, 500 * 65536);
  EXPECT_EQ(Registered(12).u.fd.valid_min, -100 * 65536);

  EXPECT_EQ(Registered(2).u.ld.dephault, PF_LayerDefault_MYSELF);
  EXPECT_EQ(Registered(3).u.pd.dephault, 6);
  EXPECT_EQ(Registered(8).flags, 66);
  EXPECT_EQ(Registered(11).flags, 66);
  const PF_Pixel white = Registered(10).u.cd.dephault;
  EXPECT_EQ(white.alpha + white.red + white.green + white.blue, 4 * 255);
  EXPECT_EQ(Registered(13).ui_flags, PF_PUI_DISABLED);
  EXPECT_EQ(Registered(13).u.td.x_dephault, 1638400);
  EXPECT_EQ(Registered(13).u.td.restrict_bounds, 0);
  EXPECT_EQ(Registered(14).u.ad.dephault, -2949120);
  for (PF_ParamIndex collapsed : {9, 12, 14}) EXPECT_EQ(Registered(collapsed).flags, 32);
  for (PF_ParamIndex group_end : {6, 15, 22}) EXPECT_EQ(Registered(group_end).name[0], '\0');
  EXPECT_STREQ(Registered(1).name, "Voxamere");
}

}  // namespace
}  // namespace vox
