// Option values and the messages for command lines the parser refuses.
#include "cli/cli_options.h"

#include <ostream>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "cli/errors.h"

namespace vox::cli {
namespace {

struct FpsCase {
  const char* text;
  double fps;  // 0: refused
};
void PrintTo(const FpsCase& c, std::ostream* os) {
  *os << c.text;
}

class FpsTest : public testing::TestWithParam<FpsCase> {};

TEST_P(FpsTest, NumbersAndRatiosAboveZero) {
  if (GetParam().fps == 0) {
    EXPECT_THROW(ParseFps(GetParam().text), UsageError);
  } else {
    EXPECT_DOUBLE_EQ(ParseFps(GetParam().text), GetParam().fps);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, FpsTest,
                         testing::Values(FpsCase{"24", 24}, FpsCase{"29.97", 29.97},
                                         FpsCase{"24000/1001", 24000.0 / 1001},
                                         FpsCase{"30000/1001", 30000.0 / 1001},
                                         FpsCase{"1000", 1000}, FpsCase{"0", 0}, FpsCase{"-24", 0},
                                         FpsCase{"1/0", 0}, FpsCase{"0/1", 0}, FpsCase{"24/", 0},
                                         FpsCase{"/2", 0}, FpsCase{"abc", 0}, FpsCase{"24fps", 0},
                                         FpsCase{"1001", 0}, FpsCase{"nan", 0},
                                         FpsCase{"1e400/1", 0}, FpsCase{"", 0}));

TEST(FpsTest, MessageSaysWhatIsWrong) {
  try {
    ParseFps("1001");
    FAIL();
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--fps '1001': at most 1000 frames per second");
  }
}

struct ParseErrorCase {
  std::vector<std::string> args;
  const char* message;  // the whole line before the pointer to --help
};
void PrintTo(const ParseErrorCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << " ";
}

class ParseErrorTest : public testing::TestWithParam<ParseErrorCase> {};

TEST_P(ParseErrorTest, NamesTheNearestOrExplains) {
  CLI::App app{"test", "voxamere"};
  app.require_subcommand(1);
  CliOptions options;
  AddCommands(app, options);
  std::vector<std::string> args = GetParam().args;
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    app.parse(args);
    FAIL() << "accepted";
  } catch (const CLI::ParseError& e) {
    EXPECT_EQ(ExplainParseError(app, options, e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseErrorTest,
    testing::Values(
        ParseErrorCase{{"rendr", "in.png"}, "unknown command 'rendr'; did you mean 'render'?"},
        ParseErrorCase{
            {"convert"},
            "unknown command 'convert'; the commands are render, preview, params, about, frames"},
        ParseErrorCase{{"--verison"}, "unknown option '--verison'; did you mean '--version'?"},
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--thread", "4"},
                       "unknown option '--thread'; did you mean '--threads'?"},
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--qualty=high"},
                       "unknown option '--qualty'; did you mean '--quality'?"},
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--set", "softness", "8"},
                       "--set softness 8: write --set softness=8, name and value joined by '='"},
        ParseErrorCase{{"params", "--exactly"},
                       "unknown option '--exactly'; did you mean '--exact'?"},
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--zzz"}, "unknown option '--zzz'"}));

}  // namespace
}  // namespace vox::cli
