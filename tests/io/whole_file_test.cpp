// Whole-file writes as the disk sees them: the calls that make a replacement
// durable, in their order, and where the temporary file is made.
#include "io/whole_file.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// Calls seen while a test listens: "fsync PATH" or "rename FROM -> TO".
bool g_listening = false;
std::vector<std::string> g_calls;

std::string PathOf(int fd) {
  char path[PATH_MAX + 1] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), path, PATH_MAX);
  return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : "?";
}

std::string Canonical(const char* path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's own calls come here first and go on to the C library.
extern "C" int fsync(int fd) {
  if (g_listening) g_calls.push_back("fsync " + PathOf(fd));
  static const auto next = Next<int(int)>("fsync");
  return next(fd);
}

// Paths as the kernel names them, whatever links and dots they were given with.
extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_listening) {
    g_calls.push_back("rename " + Canonical(from) + " -> " + Canonical(to));
  }
  static const auto next = Next<int(const char*, const char*)>("rename");
  return next(from, to);
}

namespace vox::io {
namespace {

namespace fs = std::filesystem;

class WholeFileCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scratch directory as the kernel names it, as /proc shows open files.
    root_ = fs::canonical(scratch_.path());
  }
  void Write(const fs::path& path, const std::string& content) {
    g_calls.clear();
    g_listening = true;
    WriteWholeFile(path.string(), content.data(), content.size());
    g_listening = false;
  }
  // The temporary file the first call synced, checked to lie in `directory`.
  std::string TemporaryIn(const fs::path& directory) {
    EXPECT_FALSE(g_calls.empty());
    if (g_calls.empty()) return "";
    const std::string prefix = "fsync " + (directory / ".voxamere-").string();
    EXPECT_EQ(g_calls[0].rfind(prefix, 0), 0u) << g_calls[0];
    return g_calls[0].substr(6);
  }

  testing::ScratchDir scratch_{"vox-whole-file"};
  fs::path root_;
};

// The content reaches the disk before the rename makes it the file, and the
// directory after it, so that the rename itself survives a power cut.
TEST_F(WholeFileCallsTest, SyncsTheContentThenRenamesThenSyncsTheDirectory) {
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "replacing" : "new");
    Write(root_ / "out.bin", exists ? "second" : "first");
    const std::string temp = TemporaryIn(root_);
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"fsync " + temp,
                                        "rename " + temp + " -> " + (root_ / "out.bin").string(),
                                        "fsync " + root_.string()}));
    EXPECT_EQ(vox::testing::Slurp(root_ / "out.bin"), exists ? "second" : "first");
  }
}

// Through a symlink the temporary file is made beside the target, where the
// rename can reach it: a link may point into another file system.
TEST_F(WholeFileCallsTest, MakesTheTemporaryFileBesideTheLinksTarget) {
  fs::create_directories(root_ / "links");
  fs::create_directories(root_ / "store" / "deep");
  {
    std::FILE* old = std::fopen((root_ / "store" / "deep" / "frame.png").c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fclose(old);
  }
  // A relative link to a relative link: each is read from where it lies.
  fs::create_symlink("deep/frame.png", root_ / "store" / "latest.png");
  fs::create_symlink("../store/latest.png", root_ / "links" / "out.png");
  Write(root_ / "links" / "out.png", "new");
  const fs::path target = root_ / "store" / "deep" / "frame.png";
  const std::string temp = TemporaryIn(target.parent_path());
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{"fsync " + temp, "rename " + temp + " -> " + target.string(),
                                      "fsync " + target.parent_path().string()}));
  EXPECT_TRUE(fs::is_symlink(root_ / "links" / "out.png"));
  EXPECT_TRUE(fs::is_symlink(root_ / "store" / "latest.png"));
  EXPECT_EQ(vox::testing::Slurp(target), "new");
}

}  // namespace
}  // namespace vox::io
