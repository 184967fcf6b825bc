// The built Windows module as a host meets it: its resource, its export, its global setup.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/pipl_reader.h"
#include "tests/windows/expected_pipl.h"

namespace {

using vox::host::ModuleError;
using vox::host::ModuleLoader;

// The module lands beside this program.
std::string ModulePath() {
  char path[MAX_PATH] = {};
  // A null module handle asks for the path of the running program.
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  // Keeps everything up to and including the last slash of either kind. With no slash at all, npos
  // + 1 wraps to 0 and the bare file name is left.
  return dir.substr(0, dir.find_last_of("\\/") + 1) + "Voxamere.aex";
}

class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = LoadLibraryA(ModulePath().c_str());
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // the handle for null.
    ASSERT_NE(handle_, nullptr) << ModulePath() << ": error " << GetLastError();
  }
  void TearDown() override {
    if (handle_) FreeLibrary(handle_);
  }
  std::vector<std::uint8_t> Resource(WORD language) {
    HRSRC found = FindResourceExA(handle_, "PIPL", MAKEINTRESOURCEA(16000), language);
    // An empty result makes the comparison in the test fail instead of reading through a null
    // pointer.
    if (found == nullptr) return {};
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(handle_, found)));
    // Copied out, because the resource's memory belongs to the loaded module and goes away with
    // it.
    return {data, data + SizeofResource(handle_, found)};
  }
  HMODULE handle_ = nullptr;
};

TEST_F(Module, CarriesTheRegistrationResourceInEnglishUs) {
  EXPECT_EQ(Resource(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), vox::test::ExpectedPipl());
}

TEST_F(Module, ExportsTheEntryByNameAndAsOrdinalOne) {
  FARPROC by_name = GetProcAddress(handle_, "MainEntry");
  ASSERT_NE(by_name, nullptr);
  // MAKEINTRESOURCEA puts the number where the name pointer would go, which is how GetProcAddress
  // tells an ordinal from a name.
  EXPECT_EQ(GetProcAddress(handle_, MAKEINTRESOURCEA(1)), by_name);
}

// The resource and global setup are two places for the same three words.
TEST_F(Module, GlobalSetupReportsWhatTheResourceDeclares) {
  const auto registration =
      vox::host::ReadRegistration(Resource(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
  ModuleLoader loader(ModulePath());
  ASSERT_NE(loader.entry(), nullptr);
  PF_OutData out{};
  // The output block is the one argument passed, so global setup has to manage with null for all
  // the others.
  ASSERT_EQ(loader.entry()(PF_Cmd_GLOBAL_SETUP, nullptr, &out, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(out.my_version, registration.version);
  EXPECT_EQ(static_cast<std::uint32_t>(out.out_flags), registration.out_flags);
  EXPECT_EQ(static_cast<std::uint32_t>(out.out_flags2), registration.out_flags2);
}

TEST(ModuleLoaderWin32, RefusesWhatIsNotAnEffectModule) {
  const std::string not_found = "no-such-module.aex";
  // The braces matter: with parentheses, `ModuleLoader(not_found);` would declare a new variable
  // called not_found and never try to load the file.
  EXPECT_THROW(ModuleLoader{not_found}, ModuleError);
  // A system library loads, but carries no registration resource.
  EXPECT_THROW(ModuleLoader{"kernel32.dll"}, ModuleError);
}

}  // namespace
