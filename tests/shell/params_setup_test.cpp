// Registration of the 22 parameters: order, ids, refusal and every byte of
// every descriptor the host receives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/software_host.h"
#include "shell/main_entry.h"
#include "effect/param_table.h"

namespace vox {
namespace {

using host::SoftwareHost;

// gtest builds a new fixture object for each test, so faults, records and out_data changed in one
// test never reach the next. A test has to run host.ParamsSetup() itself before it reads any
// descriptor.
class ParamsSetup : public ::testing::Test {
 protected:
  const std::vector<host::AddParamCall>& calls() const { return host.records().add_params; }
  // Takes the parameter's position counted from 1, while the record is a vector counted from 0:
  // Registered(8) reads element 7. An index of 0 wraps to a huge size_t, and at() throws for it as
  // for any index past the record, so a bad index fails the test instead of reading stray memory.
  const PF_ParamDef& Registered(PF_ParamIndex index) const {
    return calls().at(static_cast<std::size_t>(index - 1)).def;
  }

  SoftwareHost host{&MainEntry};
};

TEST_F(ParamsSetup, AddsTwentyTwoInIdOrderThenCounts23) {
  // Starts away from the expected 23, so the final check proves that setup wrote the field.
  host.out_data().num_params = 1;
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  std::vector<A_long> ids;
  for (const host::AddParamCall& call : calls()) {
    // In the After Effects API an index of -1 appends the parameter at the end, so the order of
    // the calls is the order of the parameters.
    EXPECT_EQ(call.index, -1);
    ids.push_back(call.def.uu.id);
  }
  // Ids are not positions. Id 22 stands eighth, and from there on each id is one behind its
  // position: the ninth parameter has id 8, the last one id 21.
  const std::vector<A_long> expected = {1,  2,  3,  4,  5,  6,  7,  22, 8,  9,  10,
                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  EXPECT_EQ(ids, expected);
  // The count includes the input layer, which the host holds as parameter 0: 22 added and 1 make
  // 23.
  EXPECT_EQ(host.out_data().num_params, 23);
  EXPECT_EQ(host.num_params(), 23);
  EXPECT_TRUE(host.basic_suite().counts().empty()) << "parameter setup uses no suite";
}

// The host's status must come back unchanged, and the record must end at five calls; a setup that
// ignored the refusal would go on adding.
TEST_F(ParamsSetup, RefusalStopsAtOnceAndLeavesNumParams) {
  host.faults().refuse_add_param_at = 5;
  host.faults().add_param_status = PF_Err_OUT_OF_MEMORY;
  // The count must still be 1 afterwards, so it may be written only once all the parameters are
  // in.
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
  // memset rather than an empty initializer, because the byte comparison also reads padding and
  // the whole union, which an initializer need not clear.
  std::memset(&def, 0, sizeof def);
  def.uu.id = entry.id;
  def.param_type = entry.type;
  // Copies no terminator: the zeroed bytes behind the name supply it, so a name must be shorter
  // than def.name. A null name leaves the field all zero.
  if (entry.name != nullptr) std::memcpy(def.name, entry.name, std::strlen(entry.name));
  def.flags = entry.flags;
  def.ui_flags = entry.ui_flags;
  PF_ParamDefUnion& u = def.u;
  // Fills just the union member that belongs to the type. Types without a case, such as the group
  // markers, keep an all-zero union.
  switch (entry.type) {
    case PF_Param_LAYER:
      // `dephault` is the SDK's own spelling, as `default` is a C++ keyword.
      u.ld.dephault = entry.layer_dephault;
      break;
    case PF_Param_POPUP:
      // The order is value, number of choices, default, choices. The last is a pointer and is
      // compared as an address, so the registered descriptor must point at the table's own string;
      // a copy with equal text would fail.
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
      // restrict_bounds is not set here and so is expected to be zero.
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
  // Has to be an ASSERT: the loop below indexes calls() without a bounds check. Entry i of the
  // table is compared with call i, so the table's order counts too.
  ASSERT_EQ(calls().size(), kParamTable.size());
  for (std::size_t i = 0; i < kParamTable.size(); ++i) {
    SCOPED_TRACE(kParamTable[i].index);
    const PF_ParamDef expected = ExpectedDescriptor(kParamTable[i]);
    const auto* want = reinterpret_cast<const unsigned char*>(&expected);
    const auto* got = reinterpret_cast<const unsigned char*>(&calls()[i].def);
    for (std::size_t byte = 0; byte < sizeof(PF_ParamDef); ++byte) {
      // Stops at the first difference, since one wrong member could otherwise report several
      // bytes. The parameters after it are then not compared in that run.
      ASSERT_EQ(got[byte], want[byte]) << "first difference at byte " << byte;
    }
  }
}

// Literal values, so that a slip in the table itself is caught too.
TEST_F(ParamsSetup, KeyValuesReachTheHostExactly) {
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);

  const PF_FixedSliderDef& roughness = Registered(20).u.fd;
  // 16.16 fixed point: 0.001 * 65536 is 65.536, cut to 65. The upper limits 32768 and 16384 are
  // 0.5 and 0.25.
  EXPECT_EQ(roughness.valid_min, 65);
  EXPECT_EQ(roughness.valid_max, 32768);
  EXPECT_EQ(roughness.slider_min, 65);
  EXPECT_EQ(roughness.slider_max, 16384);
  // 0.025 * 65536 is 1638.4, cut to 1638.
  EXPECT_EQ(roughness.dephault, 1638);
  EXPECT_EQ(roughness.value, 1638);
  EXPECT_EQ(roughness.precision, 3);

  const PF_FixedSliderDef& softness = Registered(4).u.fd;
  EXPECT_EQ(softness.valid_min, 0);
  // The slider starts at 1.0 although 0 is valid: the slider range may be narrower than the valid
  // range.
  EXPECT_EQ(softness.slider_min, 65536);
  EXPECT_EQ(softness.valid_max, 500 * 65536);
  EXPECT_EQ(Registered(12).u.fd.valid_min, -100 * 65536);

  EXPECT_EQ(Registered(2).u.ld.dephault, PF_LayerDefault_MYSELF);
  EXPECT_EQ(Registered(3).u.pd.dephault, 6);
  EXPECT_EQ(Registered(8).flags, 66);
  EXPECT_EQ(Registered(11).flags, 66);
  const PF_Pixel white = Registered(10).u.cd.dephault;
  // A channel holds at most 255, so the sum reaches 1020 only if all four are full.
  EXPECT_EQ(white.alpha + white.red + white.green + white.blue, 4 * 255);
  EXPECT_EQ(Registered(13).ui_flags, PF_PUI_DISABLED);
  // 25 * 65536, which is 25.0 in 16.16.
  EXPECT_EQ(Registered(13).u.td.x_dephault, 1638400);
  EXPECT_EQ(Registered(13).u.td.restrict_bounds, 0);
  // -45 * 65536, which is -45 degrees.
  EXPECT_EQ(Registered(14).u.ad.dephault, -2949120);
  for (PF_ParamIndex collapsed : {9, 12, 14}) EXPECT_EQ(Registered(collapsed).flags, 32);
  for (PF_ParamIndex group_end : {6, 15, 22}) EXPECT_EQ(Registered(group_end).name[0], '\0');
  EXPECT_STREQ(Registered(1).name, "Voxamere");
}

// ---- every descriptor against its own literals ------------------------------------

// One row per registered parameter, written out by hand rather than read from
// the parameter table, so that a wrong limit, default or name in the table
// shows. Sliders hold 16.16 integers; `value` is the layer default, the
// angle, both point coordinates or the colour (all four channels alike).
struct DescriptorRow {
  PF_ParamIndex index;
  A_long id;
  // Selects the case in ExpectDescriptor and with it the columns that are compared; the other
  // columns of a row stay zero and are not read.
  PF_ParamType type;
  const char* name;  // GBK bytes
  PF_ParamFlags flags;
  PF_ParamUIFlags ui_flags;
  // Popups use `dephault` too, as a choice number counted from 1: row 3 has six choices and
  // default 6, the last one.
  PF_Fixed valid_min, valid_max, slider_min, slider_max, dephault;
  A_short precision;
  // One string with '|' between the choices, so num_choices is the number of bars plus one: five
  // bars in row 3 make 6.
  const char* choices;  // GBK bytes
  A_short num_choices;
  A_long value;
};

// 1.0 in 16.16. The largest product in the rows, 1000 * kOne = 65536000, fits in 32 bits; 32768 *
// kOne would not.
constexpr PF_Fixed kOne = 65536;

// clang-format off
const DescriptorRow kDescriptorRows[] = {
    {1, 1, 13, "Voxamere", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0},
    {2, 2, 0, "\xc2\xe4\xb5\xe3\xb2\xe3", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, -1},
    {3, 3, 7, "\xcc\xd8\xd0\xd4", 0, 0, 0, 0, 0, 0, 6, 0,
     "\xba\xec|\xc2\xcc|\xc0\xb6|" "Alpha|\xd5\xd5\xb6\xc8|\xc1\xc1\xb6\xc8", 6, 0},
    {4, 4, 2, "\xc8\xe1\xbb\xaf", 0, 0, 0, 500 * kOne, kOne, 50 * kOne, 20 * kOne, 1, nullptr, 0, 0},
    {5, 5, 2, "\xc7\xd0\xb3\xfd", 0, 0, 0, 100 * kOne, 0, 100 * kOne, 25 * kOne, 1, nullptr, 0, 0},
    {6, 6, 14, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0},
    {7, 7, 13, "\xd5\xd5\xc3\xf7", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0},
    {8, 22, 7, "\xca\xb9\xd3\xc3", 66, 0, 0, 0, 0, 0, 1, 0,
     "\xd0\xa7\xb9\xfb\xb5\xc6\xb9\xe2|AE \xb5\xc6\xb9\xe2", 2, 0},
    {9, 8, 2, "\xd5\xd5\xc3\xf7\xc7\xbf\xb6\xc8", 32, 0, 0, 1000 * kOne, 0, 150 * kOne, 100 * kOne, 1, nullptr, 0, 0},
    {10, 9, 5, "\xb5\xc6\xb9\xe2\xd1\xd5\xc9\xab", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 255},
    {11, 10, 7, "\xb5\xc6\xb9\xe2\xc0\xe0\xd0\xcd", 66, 0, 0, 0, 0, 0, 1, 0,
     "\xc6\xbd\xd0\xd0\xb9\xe2|\xb5\xe3\xb9\xe2", 2, 0},
    {12, 11, 2, "\xb5\xc6\xb9\xe2\xb8\xdf\xb6\xc8", 32, 0, -100 * kOne, 100 * kOne, 0, 100 * kOne, 65 * kOne, 1, nullptr, 0, 0},
    {13, 12, 6, "\xb5\xc6\xb9\xe2\xce\xbb\xd6\xc3", 0, 32, 0, 0, 0, 0, 0, 0, nullptr, 0, 1638400},
    {14, 13, 3, "\xd5\xd5\xc3\xf7\xb7\xbd\xcf\xf2", 32, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, -2949120},
    {15, 14, 14, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0},
    {16, 15, 13, "\xd2\xf5\xd3\xb0", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0},
    {17, 16, 2, "\xbb\xb7\xbe\xb3", 0, 0, 0, 200 * kOne, 0, 100 * kOne, 75 * kOne, 1, nullptr, 0, 0},
    {18, 17, 2, "\xc0\xa9\xc9\xa2", 0, 0, 0, 100 * kOne, 0, 100 * kOne, 25 * kOne, 1, nullptr, 0, 0},
    {19, 18, 2, "\xb7\xb4\xc9\xe4", 0, 0, 0, 100 * kOne, 0, 100 * kOne, 100 * kOne, 1, nullptr, 0, 0},
    {20, 19, 2, "\xb4\xd6\xb2\xda\xb6\xc8", 0, 0, 65, 32768, 65, 16384, 1638, 3, nullptr, 0, 0},
    {21, 20, 2, "\xd6\xca\xb8\xd0", 0, 0, 0, 100 * kOne, 0, 100 * kOne, 100 * kOne, 1, nullptr, 0, 0},
    {22, 21, 14, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0},
};
// clang-format on

void ExpectDescriptor(const PF_ParamDef& def, const DescriptorRow& row) {
  EXPECT_EQ(def.uu.id, row.id);
  EXPECT_EQ(def.param_type, row.type);
  // Compares up to the first zero byte; bytes behind it are the concern of the byte-by-byte test.
  EXPECT_STREQ(def.name, row.name);
  EXPECT_EQ(def.flags, row.flags);
  EXPECT_EQ(def.ui_flags, row.ui_flags);
  const PF_ParamDefUnion& u = def.u;
  // Switches on the row's type, not the registered one, so a wrong registered type cannot choose
  // which checks run.
  switch (row.type) {
    case PF_Param_FIX_SLIDER:
      EXPECT_EQ(u.fd.valid_min, row.valid_min);
      EXPECT_EQ(u.fd.valid_max, row.valid_max);
      EXPECT_EQ(u.fd.slider_min, row.slider_min);
      EXPECT_EQ(u.fd.slider_max, row.slider_max);
      EXPECT_EQ(u.fd.dephault, row.dephault);
      EXPECT_EQ(u.fd.value, row.dephault);
      EXPECT_EQ(u.fd.precision, row.precision);
      break;
    case PF_Param_POPUP:
      // Leaves this helper only, so the caller still goes on to the next row.
      ASSERT_NE(u.pd.namesptr, nullptr);
      EXPECT_STREQ(u.pd.namesptr, row.choices);
      EXPECT_EQ(u.pd.num_choices, row.num_choices);
      EXPECT_EQ(u.pd.dephault, row.dephault);
      EXPECT_EQ(u.pd.value, row.dephault);
      break;
    case PF_Param_LAYER:
      EXPECT_EQ(u.ld.dephault, row.value);
      break;
    case PF_Param_COLOR:
      for (const PF_Pixel& p : {u.cd.value, u.cd.dephault}) {
        EXPECT_EQ(p.alpha, row.value);
        EXPECT_EQ(p.red, row.value);
        EXPECT_EQ(p.green, row.value);
        EXPECT_EQ(p.blue, row.value);
      }
      break;
    case PF_Param_POINT:
      EXPECT_EQ(u.td.x_value, row.value);
      EXPECT_EQ(u.td.y_value, row.value);
      EXPECT_EQ(u.td.x_dephault, row.value);
      EXPECT_EQ(u.td.y_dephault, row.value);
      EXPECT_EQ(u.td.restrict_bounds, 0);
      break;
    case PF_Param_ANGLE:
      EXPECT_EQ(u.ad.value, row.value);
      EXPECT_EQ(u.ad.dephault, row.value);
      break;
    default:
      break;
  }
}

TEST_F(ParamsSetup, EveryDescriptorHoldsItsOwnValues) {
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  // With equal counts and row indices running from 1 to 22, no registered parameter goes without a
  // row.
  ASSERT_EQ(calls().size(), std::size(kDescriptorRows));
  for (const DescriptorRow& row : kDescriptorRows) {
    SCOPED_TRACE(row.index);
    ExpectDescriptor(Registered(row.index), row);
  }
}

}  // namespace
}  // namespace vox
