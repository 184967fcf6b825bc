// The entry point's command table, global setup, the about text and the
// context commands without a basic suite.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gbk.h"
#include "host/software_host.h"
#include "shell/about.h"
#include "shell/main_entry.h"
#include "shell/maker_line.h"

namespace vox {
namespace {

using host::SoftwareHost;
using image::HostImage;

// ---- command table ------------------------------------------------------------

class UnlistedCommand : public ::testing::TestWithParam<PF_Cmd> {};

TEST_P(UnlistedCommand, SucceedsAndTouchesNothing) {
  SoftwareHost host(&MainEntry);
  std::memset(&host.out_data(), 0xA5, sizeof(PF_OutData));
  PF_OutData before;
  std::memcpy(&before, &host.out_data(), sizeof before);

  EXPECT_EQ(host.Send(GetParam()), PF_Err_NONE);
  EXPECT_EQ(std::memcmp(&before, &host.out_data(), sizeof before), 0);
  EXPECT_TRUE(host.basic_suite().counts().empty()) << "an unlisted command acquired a suite";
}

INSTANTIATE_TEST_SUITE_P(Codes, UnlistedCommand,
                         ::testing::Values(2, 3, 5, 6, 9, 10, 12, 15, 16, 17, 19, 20, 1000, -1, -11,
                                           INT_MIN),
                         [](const ::testing::TestParamInfo<PF_Cmd>& case_info) {
                           const long long code = case_info.param;
                           return (code < 0 ? "Minus" : "Code") +
                                  std::to_string(code < 0 ? -code : code);
                         });

// ---- global setup ------------------------------------------------------------------

TEST(GlobalSetup, OrsFlagsIntoTheHostsAndIsIdempotent) {
  SoftwareHost host(&MainEntry);
  constexpr PF_OutFlags kHostFlags = 1 << 3;
  constexpr PF_OutFlags2 kHostFlags2 = 1 << 9;
  host.out_data().out_flags = kHostFlags;
  host.out_data().out_flags2 = kHostFlags2;
  host.out_data().num_params = 99;

  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(host.out_data().my_version, 755200u);
    EXPECT_EQ(host.out_data().out_flags, kHostFlags | 0x6000000);
    EXPECT_EQ(host.out_data().out_flags2, kHostFlags2 | 5);
    EXPECT_EQ(host.out_data().out_flags2 & PF_OutFlag2_I_AM_THREADSAFE, 0);
    EXPECT_EQ(host.out_data().num_params, 99);
  }
  EXPECT_TRUE(host.basic_suite().counts().empty());
}

// ---- without a basic suite -------------------------------------------------------------

TEST(NoBasicSuite, ContextCommandsFailAndTheOthersSucceed) {
  SoftwareHost host(&MainEntry);
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  host.faults().null_basic_suite = true;
  HostImage output(8, 6);

  EXPECT_EQ(host.About(), PF_Err_NONE);
  EXPECT_EQ(host.GlobalSetup(), PF_Err_NONE);
  EXPECT_EQ(host.ParamsSetup(), PF_Err_NONE);
  EXPECT_EQ(host.Send(PF_Cmd_RENDER, &output.world()), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.UserChangedParam(8), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.UpdateParamsUi(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.QueryDynamicFlags(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_TRUE(host.records().ui_updates.empty());
  EXPECT_TRUE(host.records().checkouts.empty());
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

// ---- about text -------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

class AboutText : public ::testing::Test {
 protected:
  // Sends the about command over a return_msg the host already filled.
  std::string AboutOver(const std::string& previous) {
    std::memset(host.out_data().return_msg, 0, sizeof host.out_data().return_msg);
    std::memcpy(host.out_data().return_msg, previous.data(),
                std::min(previous.size(), sizeof host.out_data().return_msg));
    EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_NONE);
    return host.ReturnMessage();
  }

  SoftwareHost host{&MainEntry};
};

TEST_F(AboutText, HasItsFiveLines) {
  const std::vector<std::string> lines = Lines(AboutOver(""));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Orvenna 1.7.4");
  EXPECT_EQ(lines[1], "QZ Voxamere, v1.7  (Wintel x64)");
  EXPECT_EQ(lines[2], kMakerLine);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], kDescription);
  EXPECT_TRUE(host.basic_suite().counts().empty());
}

TEST_F(AboutText, AppendsWhatTheHostLeftInReturnMsg) {
  const std::string alone = AboutOver("");
  EXPECT_EQ(AboutOver("host note"), alone + "host note");
}

// A field filled to its last byte, without a terminator, is read no further
// than its 255 usable bytes and the result is cut to 255.
TEST_F(AboutText, UnterminatedFullFieldIsCutTo255) {
  const std::string alone = AboutOver("");
  const std::string text = AboutOver(std::string(256, 'x'));
  ASSERT_EQ(text.size(), 255u);
  EXPECT_EQ(text, (alone + std::string(255, 'x')).substr(0, 255));
}

// The cut never splits a two-byte character: with the characters placed so
// that one would straddle byte 255, the text ends one byte early. Lead bytes
// run from 0x81 to 0xFE, below the common range too; an ASCII trail byte must
// not be taken for a character of its own.
TEST_F(AboutText, CutKeepsWholeGbkCharacters) {
  const std::size_t prefix = AboutOver("").size();
  ASSERT_LT(prefix, 250u);
  for (const char* character :
       {"\x81\x40", "\x90\x41", "\xa0\x41", "\xa1\xa1", "\xb5\xc6", "\xd7\x41", "\xfe\x40"}) {
    for (std::size_t ascii = 0; ascii < 2; ++ascii) {
      SCOPED_TRACE(std::to_string(static_cast<unsigned char>(character[0])) + " after " +
                   std::to_string(ascii));
      std::string previous(ascii, 'x');
      while (previous.size() + 2 <= 255) previous += character;
      const std::size_t pairs_room = 255 - prefix - ascii;
      const std::size_t expected = prefix + ascii + pairs_room / 2 * 2;

      const std::string text = AboutOver(previous);
      EXPECT_EQ(text.size(), expected);
      EXPECT_TRUE(test::GbkToUtf8(text).has_value()) << "ends inside a character";
    }
  }
}

// ---- unexpected failures ---------------------------------------------------------

PF_Err ThrowingAddParam(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr) {
  throw std::runtime_error("host fault");
}
PF_Err ThrowingCheckout(PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long, PF_ParamDef*) {
  throw std::runtime_error("host fault");
}
PF_Err ThrowingProgress(PF_ProgPtr, A_long, A_long) {
  throw std::logic_error("host fault");
}
PF_Err ExhaustedProgress(PF_ProgPtr, A_long, A_long) {
  throw std::bad_alloc();
}

// A failure of no kind the effect raises becomes 516, memory exhaustion 4,
// with and without a context, and a render gives back all it holds.
TEST(UnexpectedFailure, BecomesBadCallbackParamOrOutOfMemory) {
  SoftwareHost host(&MainEntry);
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  const PF_InteractCallbacks inter = host.in_data().inter;

  host.in_data().inter.checkout_param = ThrowingCheckout;
  EXPECT_EQ(host.QueryDynamicFlags(), PF_Err_BAD_CALLBACK_PARAM);
  host.in_data().inter = inter;

  HostImage input(8, 6);
  HostImage output(8, 6);
  for (const auto& [progress, expected] : {std::pair{&ThrowingProgress, PF_Err_BAD_CALLBACK_PARAM},
                                           std::pair{&ExhaustedProgress, PF_Err_OUT_OF_MEMORY}}) {
    SCOPED_TRACE(expected);
    host.in_data().inter.progress = progress;
    EXPECT_EQ(host.Render(input, output), expected);
    EXPECT_GT(host.worlds().allocations(), 0);  // thrown while the height image was held
    EXPECT_TRUE(host.Clean()) << host.Leaks();
  }
  host.in_data().inter = inter;

  // Parameter setup builds no context.
  host.in_data().inter.add_param = ThrowingAddParam;
  EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace
}  // namespace vox
