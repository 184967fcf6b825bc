// Every text handed to the host decodes from GBK to what it should read.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "gbk.h"
#include "host/software_host.h"
#include "shell/main_entry.h"
#include "shell/maker_line.h"
#include "effect/param_table.h"

namespace vox {
namespace {

TEST(GbkText, ParameterNamesAndChoicesDecodeToTheirUtf8) {
  for (const ParamSpec& entry : kParamTable) {
    SCOPED_TRACE(entry.index);
    // A group end carries no name, and the null pointer must not reach GbkToUtf8, which would
    // build a string_view from it.
    if (entry.type == PF_Param_GROUP_END) {
      EXPECT_EQ(entry.name, nullptr);
      continue;
    }
    ASSERT_NE(entry.name, nullptr);
    // Bytes that do not decode give an empty optional, which never equals the expected text, so a
    // broken encoding fails here too.
    EXPECT_EQ(test::GbkToUtf8(entry.name), std::optional<std::string>(entry.name_utf8));
    if (entry.type != PF_Param_POPUP) continue;

    EXPECT_EQ(test::GbkToUtf8(entry.popup.choices),
              std::optional<std::string>(entry.popup.choices_utf8));
    const std::string choices = entry.popup.choices;
    // Bars separate the choices, so there is one fewer than choices. The count runs over raw GBK
    // bytes, where the bar's value can also be a trail byte.
    EXPECT_EQ(std::count(choices.begin(), choices.end(), '|') + 1, entry.popup.num_choices);
  }
}

TEST(GbkText, AboutTextDecodesToItsUtf8) {
  host::SoftwareHost host(&MainEntry);
  ASSERT_EQ(host.About(), PF_Err_NONE);
  const std::string expected = std::string("Orvenna 1.7.4\rQZ Voxamere, v1.7  (Wintel x64)\r") +
                               kMakerLineUtf8 + "\r\r" + "根据所选择图层在定义的液态面上扭曲图像。";
  EXPECT_EQ(test::GbkToUtf8(host.ReturnMessage()), std::optional<std::string>(expected));
}

}  // namespace
}  // namespace vox
