// The built module as a host meets it: loaded from its file, entered by name.
#include <gtest/gtest.h>

#include "host/module_loader.h"
#include "host/software_host.h"

namespace vox {
namespace {

TEST(Module, LoadsAndAnswersThroughItsEntry) {
  host::ModuleLoader module(VOX_MODULE_PATH);
  host::SoftwareHost host(module.entry());
  ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
  EXPECT_EQ(host.out_data().my_version, 755200u);
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  EXPECT_EQ(host.out_data().num_params, 23);
  EXPECT_EQ(host.QueryDynamicFlags(), PF_Err_NONE);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

}  // namespace
}  // namespace vox
