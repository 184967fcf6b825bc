// The composition reader in process: what a file gives, and the one line each
// refusal says, with its line and the JSON pointer of the value at fault.
#include "scene/composition_file.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/scene_error.h"

namespace vox::scene {
namespace {

// Every field of a light read as written, and the defaults where none is.
TEST(CompositionFile, ReadsEveryFieldAndTheDefaults) {
  // The text opens with the three bytes of a UTF-8 byte order mark, so the parse also proves that
  // a leading mark is skipped. The three lights differ on purpose: a spot with each field it can
  // take together, a parallel light with an array colour, and an ambient light with a type alone,
  // which needs no position.
  const Scene scene = ParseScene(
      "\xEF\xBB\xBF{\"lights\": [\n"
      " {\"type\": \"spot\", \"name\": \"key\", \"position\": [1, 2, -3],\n"
      "  \"point_of_interest\": [4, 5, 6], \"color\": \"#ff8000\", \"intensity\": 120,\n"
      "  \"cone_angle\": 70, \"cone_feather\": 40, \"active\": false},\n"
      " {\"type\": \"parallel\", \"position\": [0, 0, -1], \"orientation\": [10, 20, 30],\n"
      "  \"color\": [0.5, 0.25, 1]},\n"
      " {\"type\": \"ambient\"}]}",
      "scene.json");
  // An assertion that stops the test, since the lines below index the first three lights.
  ASSERT_EQ(scene.lights.size(), 3u);
  const SceneLight& spot = scene.lights[0];
  EXPECT_EQ(spot.name, "key");
  EXPECT_EQ(spot.type, AEGP_LightType_SPOT);
  // The sign of z stays as written in the file; reading does no change of axes.
  EXPECT_EQ(spot.position.z, -3.0);
  // Stops before the optional is dereferenced, which would be undefined if it were empty.
  ASSERT_TRUE(spot.point_of_interest.has_value());
  EXPECT_EQ(spot.point_of_interest->y, 5.0);
  EXPECT_FALSE(spot.orientation.has_value());
  EXPECT_EQ(spot.color.red, 1.0);
  // Hex 80 is 128. The comparison is exact, so the reader has to give the same double as 128 /
  // 255.0; a detour through float would fail here.
  EXPECT_EQ(spot.color.green, 128 / 255.0);
  EXPECT_EQ(spot.color.blue, 0.0);
  EXPECT_EQ(spot.intensity, 120.0);
  EXPECT_EQ(spot.cone_angle, 70.0);
  EXPECT_EQ(spot.cone_feather, 40.0);
  EXPECT_FALSE(spot.active);

  const SceneLight& parallel = scene.lights[1];
  ASSERT_TRUE(parallel.orientation.has_value());
  EXPECT_EQ(parallel.orientation->z, 30.0);
  EXPECT_EQ(parallel.color.green, 0.25);
  // The second light gives neither intensity, cone nor active, so these are the defaults: 100, 90,
  // 50 and true. The cone defaults are filled in even for a light that is no spot.
  EXPECT_EQ(parallel.intensity, 100.0);
  EXPECT_EQ(parallel.cone_angle, 90.0);
  EXPECT_EQ(parallel.cone_feather, 50.0);
  EXPECT_TRUE(parallel.active);

  EXPECT_EQ(scene.lights[2].type, AEGP_LightType_AMBIENT);
  // An empty array is a valid scene with no lights, while a missing "lights" is refused in the
  // table below.
  EXPECT_TRUE(ParseScene("{\"lights\": []}", "empty.json").lights.empty());
}

// Both members point at string literals, which live as long as the program, so gtest may keep
// copies of the struct.
struct Refusal {
  const char* text;
  const char* message;  // the whole line
};

class CompositionRefusal : public ::testing::TestWithParam<Refusal> {};

// A text that is read without complaint reaches FAIL, and an exception of another type passes the
// handler and fails the test in gtest itself. Only a SceneError with the exact message passes.
TEST_P(CompositionRefusal, SaysWhereAndWhat) {
  try {
    // The name given here is the prefix of each expected message.
    ParseScene(GetParam().text, "s.json");
    FAIL() << "read " << GetParam().text;
  } catch (const SceneError& error) {
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// Each text holds one fault, so the order of the reader's checks does not matter. The pointer
// names the wrong value, as /lights/0/color/0 for the channel 255, but the enclosing light when a
// member is missing, and it is left out when the top level itself is wrong. The line is that of
// the value: "camera" follows one newline, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Files, CompositionRefusal,
    ::testing::Values(
        Refusal{"[]", "s.json:1: expected an object with a \"lights\" array"},
        Refusal{"{}", "s.json:1: expected a \"lights\" array"},
        Refusal{"{\"lights\": [],\n \"camera\": 1}",
                "s.json:2: /camera: unknown field (expected \"lights\")"},
        Refusal{"{\"lights\": [3]}", "s.json:1: /lights/0: a light is an object"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"position\": [0, 0, 0], \"size\": 2}]}",
                "s.json:1: /lights/0/size: unknown field of a light"},
        Refusal{"{\"lights\": [{\"position\": [0, 0, 0]}]}",
                "s.json:1: /lights/0: a light needs a \"type\""},
        Refusal{"{\"lights\": [{\"type\": \"area\", \"position\": [0, 0, 0]}]}",
                "s.json:1: /lights/0/type: unknown light type \"area\"; use parallel, spot, point "
                "or ambient"},
        Refusal{"{\"lights\": [{\"type\": \"point\"}]}",
                "s.json:1: /lights/0: a light needs a \"position\" [x, y, z]"},
        Refusal{"{\"lights\": [{\"type\": \"point\", \"position\": [0, 0]}]}",
                "s.json:1: /lights/0/position: expected [x, y, z], three numbers"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"position\": [0, 0, 0],\n"
                " \"point_of_interest\": [0, 0, 1], \"orientation\": [0, 0, 0]}]}",
                "s.json:2: /lights/0/orientation: give point_of_interest or orientation, not "
                "both"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"position\": [0, 0, 0], \"color\": [255, "
                "0, 0]}]}",
                "s.json:1: /lights/0/color/0: colour channels run from 0 to 1; write \"#rrggbb\" "
                "or [r, g, b] with fractions 0 to 1, such as [1, 0.5, 0]"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"position\": [0, 0, 0], \"color\": "
                "\"#12345g\"}]}",
                "s.json:1: /lights/0/color: not a colour; write \"#rrggbb\" or [r, g, b] with "
                "fractions 0 to 1, such as [1, 0.5, 0]"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"position\": [0, 0, 0], \"intensity\": "
                "\"high\"}]}",
                "s.json:1: /lights/0/intensity: expected a number"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"position\": [0, 0, 0], \"cone_angle\": 0}]}",
                "s.json:1: /lights/0/cone_angle: must be above 0 and at most 180 degrees"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"position\": [0, 0, 0], \"cone_feather\": "
                "101}]}",
                "s.json:1: /lights/0/cone_feather: must be 0 to 100 percent"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"position\": [0, 0, 0], \"active\": 1}]}",
                "s.json:1: /lights/0/active: expected true or false"},
        Refusal{"{\"lights\": [{\"type\": \"spot\", \"name\": 7, \"position\": [0, 0, 0]}]}",
                "s.json:1: /lights/0/name: expected a string"}));

}  // namespace
}  // namespace vox::scene
