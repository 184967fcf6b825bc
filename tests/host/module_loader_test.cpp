// Loading effect modules from files: failures, and the real module's global setup.
#include "host/module_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "host/software_host.h"

namespace vox::host {
namespace {

// Checks that a ModuleLoader given a path with no file throws a ModuleError naming that file, and
// that a module built at VOX_EFFECT_MODULE_PATH yields an entry a SoftwareHost can drive through
// global setup.
TEST(ModuleLoader, MissingFileThrowsWithTheSystemsReason) {
  try {
    ModuleLoader loader("/nonexistent/voxamere-missing.so");
    FAIL() << "loaded a file that does not exist";
  } catch (const ModuleError& e) {
    EXPECT_NE(std::string(e.what()).find("voxamere-missing.so"), std::string::npos) << e.what();
  }
}

#ifdef VOX_EFFECT_MODULE_PATH
TEST(ModuleLoader, RealModuleAnswersGlobalSetup) {
  ModuleLoader loader(VOX_EFFECT_MODULE_PATH);
  ASSERT_NE(loader.entry(), nullptr);
  // The loader is declared first, so it is destroyed after the host that calls its entry.
  SoftwareHost host(loader.entry());
  ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
  EXPECT_EQ(host.out_data().my_version, 755200u);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}
#endif

}  // namespace
}  // namespace vox::host
