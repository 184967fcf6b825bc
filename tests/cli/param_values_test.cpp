// Command-line parameter values: keys, ranges, popups, colours, points and keyframes.
#include "cli/param_values.h"

#include <ostream>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/errors.h"
#include "host/software_host.h"

namespace vox::cli {
namespace {

// Any layer: values other than points do not depend on it.
constexpr LayerSize kLayer{200, 100};

// Every key reads back its own default in user units to the stored value, so
// the table and the parser agree on units for every parameter.
TEST(ParamValuesTest, EveryKeyParsesItsDefault) {
  // Counts the entries that reach the checks, so the total compared after the loop shows that the
  // loop really ran over the table and skipped no more than it should.
  int keys = 0;
  for (const ParamSpec& entry : kParamTable) {
    // An entry with no key cannot be written in an assignment, and a layer is refused by
    // ParseSetting, which points to --drop instead, so neither has a default to read back.
    if (entry.key == nullptr || entry.type == PF_Param_LAYER) continue;
    ++keys;
    // Compares addresses, not contents: two entries sharing a key would fail here, since the
    // lookup can return just one of them for that key.
    ASSERT_EQ(FindParam(entry.key), &entry);
    std::string text;
    switch (entry.type) {
      case PF_Param_FIX_SLIDER:
        // The stored default is an integer in steps of 1/65536, so it becomes a decimal number
        // first and then the text a user would type.
        text = FormatNumber(FromFixed(entry.slider.dephault));
        break;
      case PF_Param_ANGLE:
        text = FormatNumber(FromFixed(entry.angle));
        break;
      case PF_Param_POPUP:
        // Popup values count from 1 while the list of choice keys counts from 0, so default 1 is
        // the key at index 0.
        text = ChoiceKeys(entry)[static_cast<std::size_t>(entry.popup.dephault - 1)];
        break;
      case PF_Param_COLOR:
        // White is a fixed sample, not read from the entry; the second switch has no case for
        // colours or points, so for those two it is enough that the text parses to one key.
        text = "#ffffff";
        break;
      case PF_Param_POINT:
        text = "25,25";
        break;
      default:
        // FAIL leaves the test at once, so a parameter of a type not listed above cannot pass
        // unnoticed: it needs a case here and, if its value is to be compared, one in the switch
        // below.
        FAIL() << entry.key;
    }
    const ParamSetting setting = ParseSetting(std::string(entry.key) + "=" + text);
    ASSERT_EQ(setting.keys.size(), 1u) << entry.key;
    const UserValue value = setting.keys[0].value;
    switch (entry.type) {
      case PF_Param_FIX_SLIDER:
        // Compared as stored integers rather than as doubles: the text may lose digits as long as
        // it still rounds to the same 1/65536 step.
        EXPECT_EQ(ToFixed(value[0]), entry.slider.dephault) << entry.key;
        break;
      case PF_Param_ANGLE:
        EXPECT_EQ(ToFixed(value[0]), entry.angle) << entry.key;
        break;
      case PF_Param_POPUP:
        EXPECT_EQ(value[0], entry.popup.dephault) << entry.key;
        break;
      default:
        break;
    }
  }
  // Adding or removing a keyed parameter changes this count, so it must be updated together with
  // the table.
  EXPECT_EQ(keys, 15);
}

struct ValueCase {
  const char* assignment;
  // Three numbers whatever the type, compared as a whole: a slider, angle or popup uses the first,
  // a point the first two, a colour all three, and the rest must be 0.
  UserValue expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; failures then name the case by its text instead of its raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.assignment;
}

class ParseValueTest : public testing::TestWithParam<ValueCase> {};

// Reads each text by two routes, as a whole assignment evaluated at a time and as a bare value,
// and both must give the same numbers.
TEST_P(ParseValueTest, ReadsUserUnits) {
  const ParamSetting setting = ParseSetting(GetParam().assignment);
  ASSERT_EQ(setting.keys.size(), 1u);
  // A value written without @ is a single key and holds at any time, so time 0 is as good as
  // another; the layer matters just to points in percent.
  EXPECT_EQ(ValueAt(setting, 0, kLayer), GetParam().expected);
  const std::string assignment = GetParam().assignment;
  const std::size_t equals = assignment.find('=');
  EXPECT_EQ(ParseValue(*setting.entry, assignment.substr(equals + 1), kLayer), GetParam().expected);
}

// Percent points are worked out on the 200 by 100 layer: 50%,50% is 100,50, and -25%,150% is
// -50,150, so points outside the layer are accepted. A choice may be given by name in either case
// or by its number from 1, so alpha is 4. Colours are hex pairs: #ff8000 is 255, 128, 0.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseValueTest,
    testing::Values(ValueCase{"softness=12.5", {12.5, 0, 0}}, ValueCase{"ambient=40%", {40, 0, 0}},
                    ValueCase{"light_height=-100", {-100, 0, 0}},  // valid below the slider
                    ValueCase{"roughness=0.1", {0.1, 0, 0}},
                    ValueCase{"light_direction=-720", {-720, 0, 0}},  // angles have no limit
                    ValueCase{"property=alpha", {4, 0, 0}},
                    ValueCase{"property=Luminance", {5, 0, 0}}, ValueCase{"property=2", {2, 0, 0}},
                    ValueCase{"using=comp", {2, 0, 0}}, ValueCase{"light_type=point", {2, 0, 0}},
                    ValueCase{"light_color=#ff8000", {255, 128, 0}},
                    ValueCase{"light_color=#A0b0C0", {160, 176, 192}},
                    ValueCase{"light_position=12.5,-3", {12.5, -3, 0}},
                    // Every unit params prints, as a suffix, with or without a space.
                    ValueCase{"softness=8px", {8, 0, 0}}, ValueCase{"softness=8 PX", {8, 0, 0}},
                    ValueCase{"light_direction=45deg", {45, 0, 0}},
                    ValueCase{"light_height=-50%", {-50, 0, 0}},
                    ValueCase{"light_position=10px, 20px", {10, 20, 0}},
                    // Percent of the width and height, as params gives the default.
                    ValueCase{"light_position=50%,50%", {100, 50, 0}},
                    ValueCase{"light_position=25 %,10px", {50, 10, 0}},
                    ValueCase{"light_position=-25%,150%", {-50, 150, 0}}));

struct RefusalCase {
  const char* assignment;
  const char* message;  // part of what the user is told
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.assignment;
}

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// An accepted assignment fails through FAIL, and an exception of another type is not caught here
// and fails the case as well, so a refusal has to be a UsageError.
TEST_P(RefusalTest, SaysWhatIsWrong) {
  try {
    ParseSetting(GetParam().assignment);
    FAIL() << "accepted " << GetParam().assignment;
  } catch (const UsageError& e) {
    // Looks for the fragment anywhere in the message, so the wording around it can change without
    // touching the table.
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// Assignments here carry no frame rate and the messages show 24 fps, so 48f is 2 s and a following
// key at 1 s is out of order. Equal times are refused too, as in 0@1,5@1. The range is checked on
// later keys as well: 900@1 fails although the key before it is valid. The popup using cannot have
// keys, while property can, as PopupsHoldEachKey shows.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    testing::Values(
        RefusalCase{"softness=500.01", "valid range 0 to 500 px"},
        RefusalCase{"softness=-1", "valid range 0 to 500 px"},
        RefusalCase{"light_height=-101", "valid range -100 to 100%"},
        RefusalCase{"light_intensity=1e9", "valid range 0 to 1000%"},
        RefusalCase{"roughness=0.6", "valid range 0.001 to 0.5"},  // as params shows it
        RefusalCase{"roughness=0.0001", "valid range"},
        RefusalCase{"ambient=lots", "is not a number"}, RefusalCase{"ambient=", "is not a number"},
        RefusalCase{"softness=5%", "is not a number of px"},  // not a percentage
        RefusalCase{"softness=8deg", "is not a number of px"},
        RefusalCase{"light_direction=45px", "is not a number of deg"},
        RefusalCase{"light_position=10deg,20", "'10deg' is not a number of px or %"},
        RefusalCase{"light_position=10,20%%", "'20%%' is not a number of px or %"},
        RefusalCase{"light_position=40000%,0", "x 40000% is outside -32767 to 32767%"},
        RefusalCase{"sofness=8", "did you mean 'softness'?"},
        RefusalCase{"property=gren", "did you mean 'green'?"},
        RefusalCase{"property=purple", "red, green, blue, alpha, luminance or brightness"},
        RefusalCase{"property=7", "(or 1-6)"}, RefusalCase{"property=1.5", "is not a choice"},
        RefusalCase{"light_color=ff8000", "write #rrggbb"},
        RefusalCase{"light_color=#ff80zz", "write #rrggbb"},
        RefusalCase{"light_position=3", "write x,y"},
        RefusalCase{"light_position=1,2,3", "write x,y"},
        RefusalCase{"light_position=40000,0", "outside -32767 to 32767"},
        RefusalCase{"drop_layer=x.png", "--drop"},
        RefusalCase{"shininess=3", "no parameter is called 'shininess'"},
        RefusalCase{"softness", "write NAME=VALUE"},
        RefusalCase{"using=effect@0,comp@1", "cannot be animated"},
        RefusalCase{"softness=0@1,5@1", "key times must increase"},
        RefusalCase{"softness=0@0,5", "has no time"}, RefusalCase{"softness=0@x", "not a time"},
        RefusalCase{"softness=0@12g", "not a time"}, RefusalCase{"softness=0@f", "not a time"},
        // Out of order keys are told in the unit they were written in.
        RefusalCase{"softness=10@1f,0@1f", "key times must increase (frame 1 after frame 1)"},
        RefusalCase{"softness=10@2,0@1.5", "key times must increase (1.5 s after 2 s)"},
        RefusalCase{"softness=0@48f,1@1", "(1 s after frame 48 = 2 s at 24 fps)"},
        RefusalCase{"softness=0@3,1@24f", "(frame 24 = 1 s at 24 fps after 3 s)"},
        RefusalCase{"softness=0@0,900@1", "valid range"}));

// Time 2 is halfway from 0@1 to 40@3, giving 20, and 3.5 is halfway from 40@3 to 10@4, giving 25.
// Before the first key and after the last, the nearest key's value holds.
TEST(KeyframeTest, InterpolatesLinearlyAndHoldsOutside) {
  const ParamSetting setting = ParseSetting("softness=0@1,40@3,10@4");
  EXPECT_EQ(ValueAt(setting, 0, kLayer)[0], 0);
  EXPECT_EQ(ValueAt(setting, 2, kLayer)[0], 20);
  EXPECT_EQ(ValueAt(setting, 3, kLayer)[0], 40);
  EXPECT_EQ(ValueAt(setting, 3.5, kLayer)[0], 25);
  EXPECT_EQ(ValueAt(setting, 9, kLayer)[0], 10);
}

// A key written in frames is at exactly that frame's time, so the frame gets
// the key's value, not a neighbour of it; at 29.97 fps f * (1 / fps) would
// miss frame 1100 by a bit.
TEST(KeyframeTest, FrameKeysFallOnTheirFrames) {
  constexpr double kFps = 29.97;
  // The rate given to the parser has to be the one the frames are timed with, or the f keys land
  // between frames.
  const ParamSetting setting = ParseSetting("softness=0@1001f,40@1100f", kFps);
  ASSERT_EQ(setting.keys.size(), 2u);
  // Exact equality of doubles is intended: the parser must reach the same bits as FrameSeconds, as
  // a tolerance would hide a key that falls just beside its frame.
  EXPECT_EQ(setting.keys[0].seconds, FrameSeconds(1001.0, kFps));
  EXPECT_EQ(ValueAt(setting, FrameSeconds(1001.0, kFps), kLayer)[0], 0);
  EXPECT_EQ(ValueAt(setting, FrameSeconds(1100.0, kFps), kLayer)[0], 40);
  // One frame earlier the ramp is at 98/99 of 40, about 39.6, which shows that the 40 above comes
  // from the key's own frame and not from one reached too soon.
  EXPECT_LT(ValueAt(setting, FrameSeconds(1099.0, kFps), kLayer)[0], 40);

  // Frames and seconds mix: at 24 fps frame 48 is 2 s.
  const ParamSetting mixed = ParseSetting("softness=0@0,10@48f,20@3", 24);
  EXPECT_EQ(mixed.keys[1].seconds, 2.0);
  // Halfway to the key at frame 48, so 10 has been reached by half; this fails if the 48 is taken
  // as seconds.
  EXPECT_EQ(ValueAt(mixed, 1, kLayer)[0], 5);
}

TEST(KeyframeTest, PointsAndColoursInterpolatePerChannel) {
  // Commas separate both coordinates and keys, and the @time closes a key: this reads as 0,10 at 0
  // s and 100,30 at 2 s, so the middle is 50,20.
  const ParamSetting point = ParseSetting("light_position=0,10@0,100,30@2");
  EXPECT_EQ(ValueAt(point, 1, kLayer), (UserValue{50, 20, 0}));
  const ParamSetting color = ParseSetting("light_color=#000000@0,#ff0080@1");
  // ValueAt leaves 127.5 unrounded; rounding to a whole channel step happens later, in ApplyValue.
  EXPECT_EQ(ValueAt(color, 0.5, kLayer), (UserValue{127.5, 0, 64}));
}

TEST(KeyframeTest, KeysTakeUnitsToo) {
  const ParamSetting setting = ParseSetting("light_position=0px,10px@0,20px,30px@2");
  EXPECT_EQ(ValueAt(setting, 1, kLayer), (UserValue{10, 20, 0}));
}

// 25%,25% is the default's own pixels on any layer, and keys in percent and
// pixels interpolate in pixels of the frame's layer.
TEST(KeyframeTest, PercentPointsAreOfTheLayer) {
  const ParamSpec& entry = *FindParam("light_position");
  const ParamSetting quarter = ParseSetting("light_position=25%,25%");
  // A quarter of 333, 77, 1 or 3 is not whole, so the percent and the default must also agree on
  // what becomes of the fraction.
  for (const LayerSize full : {LayerSize{1920, 1080}, LayerSize{333, 77}, LayerSize{1, 3}}) {
    EXPECT_EQ(ValueAt(quarter, 0, full),
              (UserValue{PointDefault(entry.point.x_dephault, full.width),
                         PointDefault(entry.point.y_dephault, full.height), 0}));
  }
  const ParamSetting mixed = ParseSetting("light_position=0%,0@0,100%,100@2");
  // The same parsed setting is evaluated for two layers, so percent must be kept until ValueAt
  // knows the size. At half time x is half the width, 100 and then 200, while y runs between 0 and
  // 100 pixels and stays 50.
  EXPECT_EQ(ValueAt(mixed, 1, {200, 100}), (UserValue{100, 50, 0}));
  EXPECT_EQ(ValueAt(mixed, 1, {400, 100}), (UserValue{200, 50, 0}));
}

// Choice numbers have no meaning between them: interpolating red, 1, to blue, 3, would pass
// through green, 2. The earlier key therefore holds right up to the time of the next one.
TEST(KeyframeTest, PopupsHoldEachKey) {
  const ParamSetting setting = ParseSetting("property=red@0,blue@1");
  EXPECT_EQ(ValueAt(setting, 0.99, kLayer)[0], 1);
  EXPECT_EQ(ValueAt(setting, 1, kLayer)[0], 3);

  // A key between others takes over at its own time, not after it.
  const ParamSetting three = ParseSetting("property=red@0,green@1,blue@2");
  EXPECT_EQ(ValueAt(three, 0.99, kLayer)[0], 1);
  EXPECT_EQ(ValueAt(three, 1, kLayer)[0], 2);
  EXPECT_EQ(ValueAt(three, 1.99, kLayer)[0], 2);
  EXPECT_EQ(ValueAt(three, 2, kLayer)[0], 3);
}

// Between keys a colour channel lands on the nearest of its 256 steps.
TEST(ApplyValueTest, InterpolatedColoursRoundToTheNearestStep) {
  const ParamSpec& entry = *FindParam("light_color");
  host::SoftwareHost host(nullptr);
  // ApplyValue addresses the host's parameter by its table index, so the list is filled up to that
  // index first; blank colours do for the entries before it.
  PF_ParamDef color{};
  color.param_type = PF_Param_COLOR;
  while (host.num_params() <= entry.index) host.AppendParam(color);
  // Runs the whole path of a setting: parse, evaluate at a time, store in the host, then read the
  // stored pixel back with alpha first.
  const auto applied = [&](const char* setting, double seconds) {
    ApplyValue(host, entry, ValueAt(ParseSetting(setting), seconds, kLayer), 1, 1);
    const PF_Pixel& p = host.param(entry.index).u.cd.value;
    return std::vector<int>{p.alpha, p.red, p.green, p.blue};
  };
  // Red is 127.5 and goes up to 128; alpha is 255 although the setting names no alpha.
  EXPECT_EQ(applied("light_color=#000000@0,#ff0080@1", 0.5), (std::vector<int>{255, 128, 0, 64}));
  // The channels are 1.75, 2.75 and 3.75 here and 1.25, 2.25 and 3.25 in the next check; dropping
  // the fraction would give 1, 2, 3 both times.
  EXPECT_EQ(applied("light_color=#010203@0,#020304@1", 0.75), (std::vector<int>{255, 2, 3, 4}));
  EXPECT_EQ(applied("light_color=#010203@0,#020304@1", 0.25), (std::vector<int>{255, 1, 2, 3}));
}

struct NoticeCase {
  const char* assignment;
  const char* notice;  // the whole line; empty for none
};
void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.assignment;
}

class NoticeTest : public testing::TestWithParam<NoticeCase> {};

// A fraction on a percent parameter is taken as written, with a word: people
// type 0.5 for half.
TEST_P(NoticeTest, FractionsOfPercentParametersAreNoted) {
  const ParamSetting setting = ParseSetting(GetParam().assignment);
  EXPECT_EQ(setting.notice, GetParam().notice);
}

// The limit is 1 itself: 1 is noted, 1.5 is not, and the sign does not matter. The suggestion is
// the value times 100, so -0.25 suggests -25%. With keys, the notice quotes the value that caused
// it without its time, as 0.8 for diffuse. A written % sign silences it.
INSTANTIATE_TEST_SUITE_P(
    Values, NoticeTest,
    testing::Values(NoticeCase{"ambient=0.5",
                               "ambient=0.5 is taken as 0.5%; write 50 for 50% (0.5% keeps it "
                               "without this notice)"},
                    NoticeCase{"cut_away=1",
                               "cut_away=1 is taken as 1%; write 100 for 100% (1% keeps it "
                               "without this notice)"},
                    NoticeCase{"light_height=-0.25",
                               "light_height=-0.25 is taken as -0.25%; write -25 for "
                               "-25% (-0.25% keeps it without this notice)"},
                    NoticeCase{"diffuse=10@0,0.8@1",
                               "diffuse=0.8 is taken as 0.8%; write 80 for 80% (0.8% "
                               "keeps it without this notice)"},
                    NoticeCase{"ambient=0.5%", ""},  // said in percent
                    NoticeCase{"ambient=0", ""},     // nothing either way
                    NoticeCase{"ambient=1.5", ""}, NoticeCase{"softness=0.5", ""},  // pixels
                    NoticeCase{"roughness=0.1", ""},                                // no unit
                    NoticeCase{"light_position=0.5,0.5", ""}));

struct ShownCase {
  const char* key;
  // The stored integer in steps of 1/65536, so 65536 stands for 1 and 32768 for 0.5.
  PF_Fixed value;
  const char* shown;  // as params prints it
  const char* exact;  // with --exact
};
void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << c.key << " " << c.value;
}

class ShownValueTest : public testing::TestWithParam<ShownCase> {};

// Values read as the parameter displays them; --exact keeps every decimal.
TEST_P(ShownValueTest, RoundsToTheDisplayedDecimals) {
  const ParamSpec& entry = *FindParam(GetParam().key);
  EXPECT_EQ(FormatShown(entry, FromFixed(GetParam().value)), GetParam().shown);
  EXPECT_EQ(FormatExact(FromFixed(GetParam().value)), GetParam().exact);
}

// Decimals depend on the parameter: 65/65536 is 0.00099 and shows as 0.001 for roughness, while
// 1.05 shows as 1.1 for softness. Trailing zeros are dropped, so 20 has no point. The smallest
// negative angle rounds to 0 and must not show as -0, though its exact form keeps the sign.
INSTANTIATE_TEST_SUITE_P(
    Values, ShownValueTest,
    testing::Values(ShownCase{"roughness", 65, "0.001", "0.0009918212890625"},
                    ShownCase{"roughness", 1638, "0.025", "0.024993896484375"},
                    ShownCase{"roughness", 32768, "0.5", "0.5"},
                    ShownCase{"softness", 20 * 65536, "20", "20"},
                    ShownCase{"softness", 65536 + 3277, "1.1", "1.0500030517578125"},
                    ShownCase{"light_height", -100 * 65536, "-100", "-100"},
                    ShownCase{"light_direction", -45 * 65536, "-45", "-45"},
                    ShownCase{"light_direction", -1, "0", "-0.0000152587890625"}));

// Halves go towards positive infinity, not away from zero: half a step gives 1, but minus half a
// step gives 0 rather than -1.
TEST(FixedTest, RoundsToNearestWithHalvesUp) {
  EXPECT_EQ(ToFixed(1.0), 65536);
  EXPECT_EQ(ToFixed(-45.0), -2949120);
  EXPECT_EQ(ToFixed(0.025), 1638);     // 1638.4
  EXPECT_EQ(ToFixed(0.5 / 65536), 1);  // a half rounds up
  EXPECT_EQ(ToFixed(-0.5 / 65536), 0);
}

}  // namespace
}  // namespace vox::cli
