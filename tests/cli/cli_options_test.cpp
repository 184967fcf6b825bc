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
  // Zero can mark a refusal because a rate of 0 is itself refused, so no accepted case needs that
  // value.
  if (GetParam().fps == 0) {
    EXPECT_THROW(ParseFps(GetParam().text), UsageError);
  } else {
    EXPECT_DOUBLE_EQ(ParseFps(GetParam().text), GetParam().fps);
  }
}

// The bound is inclusive: 1000 is taken and 1001 refused. 1e400 is beyond a double's range and nan
// answers false to ordinary comparisons, so neither may slip past a plain range check. "24/" and
// "/2" lack one side of the ratio, and "24fps" has text left over after a valid number.
INSTANTIATE_TEST_SUITE_P(Rates, FpsTest,
                         testing::Values(FpsCase{"24", 24}, FpsCase{"29.97", 29.97},
                                         FpsCase{"24000/1001", 24000.0 / 1001},
                                         FpsCase{"30000/1001", 30000.0 / 1001},
                                         FpsCase{"1000", 1000}, FpsCase{"0", 0}, FpsCase{"-24", 0},
                                         FpsCase{"1/0", 0}, FpsCase{"0/1", 0}, FpsCase{"24/", 0},
                                         FpsCase{"/2", 0}, FpsCase{"abc", 0}, FpsCase{"24fps", 0},
                                         FpsCase{"1001", 0}, FpsCase{"nan", 0},
                                         FpsCase{"1e400/1", 0}, FpsCase{"", 0}));

// The parameterized cases are registered as Rates/FpsTest, so this plain test can use the same
// suite name without a clash.
TEST(FpsTest, MessageSaysWhatIsWrong) {
  try {
    ParseFps("1001");
    FAIL();
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--fps '1001': at most 1000 frames per second");
  }
}

// One command line, word by word as a shell would pass it without the program's name, and the
// explanation expected for it.
struct ParseErrorCase {
  std::vector<std::string> args;
  const char* message;  // the whole line before the pointer to --help
};
void PrintTo(const ParseErrorCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << " ";
}

// The program's commands and options, as main sets them up.
struct CommandLine {
  CLI::App app{"test", "voxamere"};
  CliOptions options;
  CommandLine() {
    // Exactly one command is demanded, so a line without a known command fails in the parser and
    // reaches ExplainParseError.
    app.require_subcommand(1);
    AddCommands(app, options);
  }
  // Taken by value because the words are reversed in place: {"params", "--exactly"} is handed over
  // as {"--exactly", "params"}.
  void Parse(std::vector<std::string> args) {
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    app.parse(args);
  }
};

class ParseErrorTest : public testing::TestWithParam<ParseErrorCase> {};

TEST_P(ParseErrorTest, NamesTheNearestOrExplains) {
  CommandLine line;
  try {
    line.Parse(GetParam().args);
    // Reached only when the parser accepted the line, which for these cases is the failure.
    FAIL() << "accepted";
  } catch (const CLI::ParseError& e) {
    // The explanation is worked out from the parser's own message together with the app and the
    // options, so the same CommandLine that failed must be passed on.
    EXPECT_EQ(ExplainParseError(line.app, line.options, e.what()), GetParam().message);
  }
}

// A near name brings a suggestion; "--zzz" is near nothing and gets none, while an unknown command
// without a near name brings the list of commands. From "--qualty=high" only the part before the
// equals sign is quoted. The unit hints depend on the parameter: softness shows px, light_position
// shows a percent sign on both coordinates, and roughness says that it takes no unit.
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
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--zzz"}, "unknown option '--zzz'"},
        // A unit the shell split off that belongs to no one number.
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--set", "softness=0@0,8@1", "px"},
                       "--set softness=0@0,8@1 px: a unit goes right after each number, without "
                       "a space (softness=8px)"},
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--set", "light_position=5,5", "%"},
                       "--set light_position=5,5 %: a unit goes right after each number, without "
                       "a space (light_position=50%,50%)"},
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--set", "roughness=0@0,1@1", "px"},
                       "--set roughness=0@0,1@1 px: roughness takes a number without a unit"},
        ParseErrorCase{{"render", "in.png", "-o", "out.png", "--png-level", "six"},
                       "--png-level: 'six' is not a whole number; write one from 0 to 9"},
        ParseErrorCase{{"frames", "1-9", "--chunk", "0"}, "--chunk: 0 is outside 1 to 1000000"},
        ParseErrorCase{{"preview", "in.png", "--port", "80.5"},
                       "--port: '80.5' is not a whole number; write one from 0 to 65535"}));

// For a refused text the threads field is not looked at; the zero there is only a filler, unlike
// in the case "0", which is accepted.
struct ThreadsCase {
  const char* text;
  int threads;
  const char* refusal;  // empty: taken
};
void PrintTo(const ThreadsCase& c, std::ostream* os) {
  *os << c.text;
}

class ThreadsTest : public testing::TestWithParam<ThreadsCase> {};

// Decimal digits as a person reads them: 010 is ten, not octal eight, and
// anything else is said not to be a whole number.
TEST_P(ThreadsTest, WholeNumbersInDecimal) {
  CommandLine line;
  try {
    line.Parse({"render", "in.png", "-o", "out.png", "--threads", GetParam().text});
    // Getting here means that the text was accepted, so a case that expects a refusal fails on
    // this line by its nonempty message.
    EXPECT_STREQ(GetParam().refusal, "");
    EXPECT_EQ(line.options.threads, GetParam().threads);
  } catch (const CLI::ParseError& e) {
    // An accepted case that is refused after all fails here, its expected text being empty.
    EXPECT_EQ(ExplainParseError(line.app, line.options, e.what()), GetParam().refusal);
  }
}

// Two kinds of refusal are kept apart: text that is not a whole number, and a whole number out of
// range. The twenty nines do not fit in 64 bits, yet they must be reported as out of range and
// quoted in full, not as something that is no number.
INSTANTIATE_TEST_SUITE_P(
    Texts, ThreadsTest,
    testing::Values(
        ThreadsCase{"010", 10, ""}, ThreadsCase{"+4", 4, ""}, ThreadsCase{"1024", 1024, ""},
        ThreadsCase{"0", 0, ""},
        ThreadsCase{"1e3", 0, "--threads: '1e3' is not a whole number; write one from 0 to 1024"},
        ThreadsCase{"2.5", 0, "--threads: '2.5' is not a whole number; write one from 0 to 1024"},
        ThreadsCase{"0x10", 0, "--threads: '0x10' is not a whole number; write one from 0 to 1024"},
        ThreadsCase{"2000", 0, "--threads: 2000 is outside 0 to 1024"},
        ThreadsCase{"99999999999999999999", 0,
                    "--threads: 99999999999999999999 is outside 0 to 1024"}));

struct SplitUnitCase {
  std::vector<std::string> args;
  std::vector<std::string> read;  // as the parser is handed them
};
void PrintTo(const SplitUnitCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << " ";
}

class SplitUnitTest : public testing::TestWithParam<SplitUnitCase> {};

// `--set softness=8 px`: the shell's two words are read as one where the
// second is a unit and the first one number; anything else is left to explain.
TEST_P(SplitUnitTest, JoinsAUnitToOneNumber) {
  // The words are in the order they were typed; the reversal that CLI11 wants comes later, as in
  // CommandLine::Parse.
  EXPECT_EQ(WithSplitUnitsJoined(GetParam().args), GetParam().read);
}

// The unit keeps its spelling (DEG stays DEG), and both "--set name=value" and "--set=name=value"
// are recognised. A point takes a split px but not a split percent sign, since 50,50 % would
// become 50,50% with the sign on the second coordinate alone. The px after -o is a file name and
// must stay a word of its own.
INSTANTIATE_TEST_SUITE_P(
    Words, SplitUnitTest,
    testing::Values(
        SplitUnitCase{{"render", "in.png", "--set", "softness=8", "px", "-o", "o.png"},
                      {"render", "in.png", "--set", "softness=8px", "-o", "o.png"}},
        SplitUnitCase{{"render", "--set=ambient=50", "%", "in.png"},
                      {"render", "--set=ambient=50%", "in.png"}},
        SplitUnitCase{{"render", "--set", "light_direction=45", "DEG"},
                      {"render", "--set", "light_direction=45DEG"}},
        SplitUnitCase{{"render", "--set", "light_position=120,80", "px"},
                      {"render", "--set", "light_position=120,80px"}},
        // Any unit joins a single value, whose check then judges it.
        SplitUnitCase{{"render", "--set", "softness=8", "deg"},
                      {"render", "--set", "softness=8deg"}},
        SplitUnitCase{{"render", "--set", "roughness=0.1", "px"},
                      {"render", "--set", "roughness=0.1px"}},
        // A key list, a point's %, no unit word, or no --set.
        SplitUnitCase{{"render", "--set", "softness=0@0,8@1", "px"},
                      {"render", "--set", "softness=0@0,8@1", "px"}},
        SplitUnitCase{{"render", "--set", "light_position=50,50", "%"},
                      {"render", "--set", "light_position=50,50", "%"}},
        SplitUnitCase{{"render", "--set", "softness=8", "in.png"},
                      {"render", "--set", "softness=8", "in.png"}},
        SplitUnitCase{{"render", "in.png", "-o", "px"}, {"render", "in.png", "-o", "px"}},
        SplitUnitCase{{"render", "--set", "softness=8"}, {"render", "--set", "softness=8"}}));

}  // namespace
}  // namespace vox::cli
