// "Did you mean": distances and the nearest name, or none when nothing is close.
#include "cli/closest_name.h"

#include <ostream>
#include <gtest/gtest.h>

namespace vox::cli {
namespace {

struct DistanceCase {
  const char* a;
  const char* b;
  int distance;
};
void PrintTo(const DistanceCase& c, std::ostream* os) {
  *os << c.a << " " << c.b;
}

class EditDistanceTest : public testing::TestWithParam<DistanceCase> {};

TEST_P(EditDistanceTest, CountsEditsBothWays) {
  EXPECT_EQ(EditDistance(GetParam().a, GetParam().b), GetParam().distance);
  EXPECT_EQ(EditDistance(GetParam().b, GetParam().a), GetParam().distance);
}

INSTANTIATE_TEST_SUITE_P(
    Words, EditDistanceTest,
    testing::Values(DistanceCase{"softness", "softness", 0}, DistanceCase{"sofness", "softness", 1},
                    DistanceCase{"rendr", "render", 1}, DistanceCase{"sfotness", "softness", 1},
                    DistanceCase{"--thread", "--threads", 1}, DistanceCase{"", "abc", 3},
                    DistanceCase{"kitten", "sitting", 3}));

TEST(ClosestNameTest, SuggestsOnlyWhatIsNear) {
  const std::vector<std::string> names = {"render", "params", "about"};
  EXPECT_EQ(ClosestName("rendr", names), "render");
  EXPECT_EQ(ClosestName("abuot", names), "about");
  EXPECT_EQ(ClosestName("xyz", names), "");
  EXPECT_EQ(ClosestName("convert", names), "");
  EXPECT_EQ(DidYouMean("parms", names), "; did you mean 'params'?");
  EXPECT_EQ(DidYouMean("zzz", names), "");
}

// A difference of case alone beats every other name one edit away: -V is
// -v, not the -h listed before it.
TEST(ClosestNameTest, PrefersTheNameThatDiffersOnlyInCase) {
  const std::vector<std::string> options = {"-h", "--help", "-o", "-v", "--verbose", "-q"};
  EXPECT_EQ(ClosestName("-V", options), "-v");
}

}  // namespace
}  // namespace vox::cli
