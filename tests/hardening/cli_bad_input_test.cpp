// The command-line renderer given broken files and bad option values: each ends
// with its exit status (2 usage, 1 render or file), one line on stderr and no
// output file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VOX_CLI_PATH
#error "VOX_CLI_PATH names the renderer under test"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kUsage = 2;
constexpr int kFailed = 1;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A valid 8 x 6 binary PPM.
std::string GoodPpm() {
  std::string ppm = "P6\n8 6\n255\n";
  for (int i = 0; i < 8 * 6; ++i)
    ppm += {static_cast<char>(i * 5), static_cast<char>(200 - i), '\x40'};
  return ppm;
}

// A scratch directory with the input files every case may name.
class CliBadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vox_cli_bad_input_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(dir_ / "good.ppm", GoodPpm());
    WriteFile(dir_ / "empty.png", "");
    WriteFile(dir_ / "text.png", "this is not an image\n");
    WriteFile(dir_ / "truncated.ppm", GoodPpm().substr(0, 40));
    WriteFile(dir_ / "header_only.ppm", "P6\n8 6\n255\n");
    WriteFile(dir_ / "huge.ppm", "P6\n200000 200000\n255\n" + std::string(64, '\x7f'));
    WriteFile(dir_ / "negative.ppm", "P6\n-8 6\n255\n" + std::string(64, '\x7f'));
    WriteFile(dir_ / "png_magic_only.png",
              std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20, '\0'));
    fs::create_directories(dir_ / "folder.png");
    WriteFile(dir_ / "comp_broken.json", "{\"lights\": [ {\"type\": \"point\", ");
    WriteFile(dir_ / "comp_empty.json", "");
    WriteFile(dir_ / "comp_array.json", "[1, 2, 3]");
    WriteFile(dir_ / "comp_unknown_field.json", "{\"lights\": [], \"cameras\": []}");
    WriteFile(dir_ / "comp_bad_type.json", "{\"lights\": [{\"type\": \"laser\"}]}");
    WriteFile(dir_ / "comp_bad_position.json",
              "{\"lights\": [{\"type\": \"point\", \"position\": \"here\"}]}");
    WriteFile(dir_ / "comp_lights_object.json", "{\"lights\": {\"type\": \"point\"}}");
    WriteFile(dir_ / "comp_binary.json", std::string("\xff\xfe\x00\x01\x02", 5));
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Result {
    int status;
    std::string err;
  };

  // Runs the renderer in the scratch directory; `timeout` turns a hang into a failure.
  Result Run(const std::string& args) {
    const std::string command = "cd '" + dir_.string() + "' && timeout 60 '" VOX_CLI_PATH "' " +
                                args + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir_ / "stderr.txt")};
    fs::remove(dir_ / "stdout.txt");
    fs::remove(dir_ / "stderr.txt");
    return result;
  }

  fs::path dir_;
};

TEST_F(CliBadInputTest, GoodInputRenders) {
  const Result r = Run("render good.ppm -q -o out.png");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "out.png"));
}

struct BadCase {
  const char* what;
  const char* args;
  int status;
};

TEST_F(CliBadInputTest, EachBadInputFailsWithOneLineAndNoOutput) {
  const std::vector<BadCase> cases = {
      // The command line itself.
      {"no sub-command", "", kUsage},
      {"unknown sub-command", "paint good.ppm", kUsage},
      {"unknown option", "render good.ppm -o out.png --bogus", kUsage},
      {"no output", "render good.ppm", kUsage},
      {"no input", "render -o out.png", kUsage},
      {"depth 12", "render good.ppm -o out.png --depth 12", kUsage},
      {"depth not a number", "render good.ppm -o out.png --depth deep", kUsage},
      {"quality ultra", "render good.ppm -o out.png --quality ultra", kUsage},
      {"downsample 0", "render good.ppm -o out.png --downsample 0", kUsage},
      {"downsample words", "render good.ppm -o out.png --downsample a,b", kUsage},
      {"downsample three axes", "render good.ppm -o out.png --downsample 2,2,2", kUsage},
      {"pixel aspect zero", "render good.ppm -o out.png --pixel-aspect 0/1", kUsage},
      {"pixel aspect over zero", "render good.ppm -o out.png --pixel-aspect 1/0", kUsage},
      {"pixel aspect negative", "render good.ppm -o out.png --pixel-aspect -2", kUsage},
      {"unknown parameter", "render good.ppm -o out.png --set wetness=3", kUsage},
      {"parameter without value", "render good.ppm -o out.png --set softness", kUsage},
      {"slider value not a number", "render good.ppm -o out.png --set softness=soft", kUsage},
      {"slider above its range", "render good.ppm -o out.png --set softness=501", kUsage},
      {"slider below its range", "render good.ppm -o out.png --set cut_away=-1", kUsage},
      {"popup choice unknown", "render good.ppm -o out.png --set property=purple", kUsage},
      {"popup number out of range", "render good.ppm -o out.png --set property=7", kUsage},
      {"parameter given twice", "render good.ppm -o out.png --set softness=1 --set softness=2",
       kUsage},
      {"time not a number", "render good.ppm -o out.png --time noon", kUsage},
      {"frames stepped by 0", "render in.####.png -o out.####.png --frames 5-3x0", kUsage},
      {"frames past the last", "render in.####.png -o out.####.png --frames 1-1000000001", kUsage},
      {"frames not a range", "render in.####.png -o out.####.png --frames five", kUsage},
      {"fps zero", "render in.####.png -o out.####.png --frames 1-2 --fps 0", kUsage},
      // Files that cannot be read, or are not images.
      {"missing input", "render missing.png -o out.png", kFailed},
      {"zero-size input", "render empty.png -o out.png", kFailed},
      {"text named .png", "render text.png -o out.png", kFailed},
      {"truncated pixels", "render truncated.ppm -o out.png", kFailed},
      {"header without pixels", "render header_only.ppm -o out.png", kFailed},
      {"huge header", "render huge.ppm -o out.png", kFailed},
      {"negative size", "render negative.ppm -o out.png", kFailed},
      {"png signature only", "render png_magic_only.png -o out.png", kFailed},
      {"directory as input", "render folder.png -o out.png", kFailed},
      {"broken drop layer", "render good.ppm --drop truncated.ppm -o out.png", kFailed},
      {"missing drop layer", "render good.ppm --drop missing.png -o out.png", kFailed},
      {"missing sequence frames", "render in.####.png -o out.####.png --frames 1-2", kFailed},
      // Composition files.
      {"missing composition", "render good.ppm --comp missing.json -o out.png", kFailed},
      {"truncated composition", "render good.ppm --comp comp_broken.json -o out.png", kFailed},
      {"empty composition", "render good.ppm --comp comp_empty.json -o out.png", kFailed},
      {"composition is an array", "render good.ppm --comp comp_array.json -o out.png", kFailed},
      {"unknown composition field", "render good.ppm --comp comp_unknown_field.json -o out.png",
       kFailed},
      {"unknown light type", "render good.ppm --comp comp_bad_type.json -o out.png", kFailed},
      {"position not a vector", "render good.ppm --comp comp_bad_position.json -o out.png",
       kFailed},
      {"lights not a list", "render good.ppm --comp comp_lights_object.json -o out.png", kFailed},
      {"binary composition", "render good.ppm --comp comp_binary.json -o out.png", kFailed},
      // Outputs that cannot be written.
      {"output in a missing directory", "render good.ppm -o nowhere/out.png", kFailed},
      {"output of an unknown type", "render good.ppm -o out.unknownext", kFailed},
      {"JPEG 2000 output", "render good.ppm -o out.jp2", kFailed},
      {"BMP output", "render good.ppm -o out.bmp", kFailed},
      {"Targa output", "render good.ppm -o out.tga", kFailed},
      {"output without an extension", "render good.ppm -o out", kFailed},
      {"output is a directory", "render good.ppm -o folder.png", kFailed},
      {"output is the input", "render good.ppm -o good.ppm", kUsage},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": voxamere " + c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // One line: a message and its newline.
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    for (const char* out :
         {"out.png", "out.unknownext", "out.0001.png", "out.0002.png", "out.0003.png",
          "out.0005.png", "out.jp2", "out.bmp", "out.tga", "out"}) {
      EXPECT_FALSE(fs::exists(dir_ / out)) << out << " was written";
    }
    // Nothing left behind either, such as a half-written temporary.
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("out", 0) == 0 || name.find(".tmp") != std::string::npos)
        extra.push_back(name);
    }
    EXPECT_TRUE(extra.empty()) << extra.front();
  }
}

}  // namespace
