// The command-line renderer given broken files and bad option values: each ends
// with its exit status (2 usage, 1 render or file), one line on stderr and no
// output file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/spawned_run.h"

#ifndef VOX_CLI_PATH
#error "VOX_CLI_PATH names the renderer under test"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kUsage = 2;
constexpr int kFailed = 1;

// Binary mode keeps line ends as given. The temporary stream closes at the end of the statement,
// so the bytes are written out before a renderer is started on the file.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A valid 8 x 6 binary PPM.
std::string GoodPpm() {
  std::string ppm = "P6\n8 6\n255\n";
  // With i at most 47, i * 5 peaks at 235 and 200 - i goes no lower than 153, so both fit in a
  // byte. The 48 pixels add 144 bytes to the 11 of the header.
  for (int i = 0; i < 8 * 6; ++i)
    ppm += {static_cast<char>(i * 5), static_cast<char>(200 - i), '\x40'};
  return ppm;
}

// A scratch directory with the input files every case may name.
class CliBadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's directory.
    dir_ = fs::temp_directory_path() /
           ("vox_cli_bad_input_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An aborted run that had the same process id may have left files here, and a stale out.png
    // would look like output of this run.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(dir_ / "good.ppm", GoodPpm());
    WriteFile(dir_ / "empty.png", "");
    WriteFile(dir_ / "text.png", "this is not an image\n");
    // The 40 bytes are the 11 of the header and 29 of the 144 pixel bytes, so the data ends inside
    // the tenth pixel.
    WriteFile(dir_ / "truncated.ppm", GoodPpm().substr(0, 40));
    WriteFile(dir_ / "header_only.ppm", "P6\n8 6\n255\n");
    // The header promises 200000 x 200000 x 3 bytes, 120 GB, and 64 follow. The size has to be
    // refused without trying to hold or read such an image.
    WriteFile(dir_ / "huge.ppm", "P6\n200000 200000\n255\n" + std::string(64, '\x7f'));
    WriteFile(dir_ / "negative.ppm", "P6\n-8 6\n255\n" + std::string(64, '\x7f'));
    // The signature is followed by zeros where the first chunk should be, so a check of the
    // signature alone would take this for a PNG.
    WriteFile(dir_ / "png_magic_only.png",
              std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20, '\0'));
    // A directory with an image extension, named by the cases both as input and as output.
    fs::create_directories(dir_ / "folder.png");
    WriteFile(dir_ / "comp_broken.json", "{\"lights\": [ {\"type\": \"point\", ");
    WriteFile(dir_ / "comp_empty.json", "");
    WriteFile(dir_ / "comp_array.json", "[1, 2, 3]");
    WriteFile(dir_ / "comp_unknown_field.json", "{\"lights\": [], \"cameras\": []}");
    WriteFile(dir_ / "comp_bad_type.json", "{\"lights\": [{\"type\": \"laser\"}]}");
    WriteFile(dir_ / "comp_bad_position.json",
              "{\"lights\": [{\"type\": \"point\", \"position\": \"here\"}]}");
    WriteFile(dir_ / "comp_lights_object.json", "{\"lights\": {\"type\": \"point\"}}");
    // The length is passed because the third byte is zero; built from the bare literal, the string
    // would end after two bytes.
    WriteFile(dir_ / "comp_binary.json", std::string("\xff\xfe\x00\x01\x02", 5));
  }
  // This also runs after a failed assertion in the test body. remove_all deletes a symbolic link
  // itself and does not follow it, so loop.json goes like any other entry.
  void TearDown() override { fs::remove_all(dir_); }

  struct Result {
    int status;
    std::string err;
  };

  // Runs the renderer in the scratch directory; a hang fails the test.
  Result Run(const std::string& args) {
    // The cd lets cases use bare file names. VOX_CLI_PATH is joined to its neighbours at compile
    // time, so it must be defined as a string literal. The arguments go in unquoted for the shell
    // to split, so a caller has to quote a name that needs it. The name .stderr matches neither
    // test of the leftover scan in ExpectRefused.
    const vox::testing::Outcome run = vox::testing::Spawn(
        "cd '" + dir_.string() + "' && '" VOX_CLI_PATH "' " + args, dir_ / ".stderr", 60);
    return {run.status, run.err};
  }

  // The renderer run with args ends with status, one line on stderr that holds
  // `says`, and no output file, whole or partial.
  void ExpectRefused(const std::string& args, int status, const std::string& says = "") {
    // The checks below do not stop at the first failure, so this trace is what ties each of them
    // to its command line.
    SCOPED_TRACE("voxamere " + args);
    const Result r = Run(args);
    EXPECT_EQ(r.status, status) << r.err;
    // One line: a message and its newline.
    EXPECT_FALSE(r.err.empty());
    // The first newline being the last character means there is exactly one line. On an empty
    // string, npos equals size() - 1 after wrap-around and this check would pass, hence the
    // separate check for emptiness above.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    // Add the output name of any new case here. The scan below sees only names in the scratch
    // directory that start with "out" or hold ".tmp".
    for (const char* out :
         {"out.png", "out.unknownext", "out.0001.png", "out.0002.png", "out.0003.png",
          "out.0005.png", "out.jp2", "out.bmp", "out.tga", "out"}) {
      EXPECT_FALSE(fs::exists(dir_ / out)) << out << " was written";
    }
    // Nothing left behind either, such as a half-written temporary.
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 is a test for a prefix. No input file of these tests starts with
      // "out" or contains ".tmp", so a match comes from the renderer; keep it so when adding
      // inputs.
      if (name.rfind("out", 0) == 0 || name.find(".tmp") != std::string::npos)
        extra.push_back(name);
    }
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(extra.empty()) << extra.front();
  }

  fs::path dir_;
};

// The control for the refusals: if the renderer could not start or good.ppm were not readable, the
// cases expecting status 1 could fail for the wrong reason and still look right.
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
  // SetUp makes no in.####.png frames, so the usage rows that name them also fix an order: a bad
  // --frames or --fps must end with 2 before the missing frames can end the run with 1. With the
  // good range 1-2, the missing frames are the failure and the status is 1.
  const std::vector<BadCase> cases = {
      // The command line itself.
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
  // The rows share one scratch directory, which works because a refused run leaves nothing in it.
  // If one row does leave an output file, the rows after it fail as well, so look at the first
  // failure.
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.args, c.status);
  }
}

// Files a farm or a shared tool may be handed as a composition: each is
// refused with the reason, and with the line and the value where there is one.
TEST_F(CliBadInputTest, HostileCompositionFilesAreRefusedWithTheReason) {
  // The brackets balance and the text is well-formed JSON, so it is the depth that has to be
  // refused, with a message and not by running out of stack.
  const std::string deep =
      "{\"lights\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
  // The object is left open so that a row can add one more field before it closes the brace.
  const std::string light = "{\"type\": \"point\", \"position\": [1, 2, -50]";
  const struct {
    const char* what;
    const char* file;
    // A std::string can hold zero bytes. The image row passes its length of 16 because zeros
    // follow the 8-byte signature.
    std::string bytes;  // empty: prepared below
    const char* says;
  } cases[] = {
      {"nested 50000 deep", "deep.json", deep, "deep.json:1: /lights/0/0/"},
      {"larger than the limit", "big.json", "", "larger than 16 MB"},
      {"a pipe", "pipe.json", "", "pipe.json: a pipe"},
      {"a device", "/dev/zero", "", "/dev/zero: a device"},
      {"a directory", "folder.json", "", "folder.json: a directory"},
      {"a loop of symbolic links", "loop.json", "", "loop.json: a symlink loop"},
      {"byte order mark", "bom.json",
       "\xEF\xBB\xBF{\"lights\": [\n" + light + ",\n \"cone_angle\": 0}]}",
       "bom.json:3: /lights/0/cone_angle: must be above 0"},
      {"number overflow", "overflow.json",
       "{\"lights\": [\n" + light + ",\n \"intensity\": 1e400}]}",
       "overflow.json:3: /lights/0/intensity: 1e400 is beyond the range"},
      {"lights given twice", "twice.json", "{\"lights\": [" + light + "}],\n \"lights\": []}",
       "twice.json:2: /lights: given twice"},
      {"key given twice in a light", "twice_key.json",
       "{\"lights\": [" + light + ",\n \"type\": \"spot\"}]}", "twice_key.json:2: /lights/0/type"},
      {"colour with a sign", "minus.json", "{\"lights\": [" + light + ", \"color\": \"#-12345\"}]}",
       "/lights/0/color: not a colour"},
      {"colour with a space", "space.json",
       "{\"lights\": [" + light + ", \"color\": \"# 12345\"}]}", "/lights/0/color: not a colour"},
      {"colour with a plus", "plus.json", "{\"lights\": [" + light + ", \"color\": \"#+12345\"}]}",
       "/lights/0/color: not a colour"},
      {"colour with 0x", "hex.json", "{\"lights\": [" + light + ", \"color\": \"#0x1234\"}]}",
       "/lights/0/color: not a colour"},
      {"colour in 0..255", "bright.json",
       "{\"lights\": [" + light + ", \"color\": [255, 128, 0]}]}",
       "/lights/0/color/0: colour channels run from 0 to 1; write \"#rrggbb\" or [r, g, b]"},
      {"an image", "image.json", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
       "image.json:1: binary data (byte 0x89), not JSON text"},
      {"a line break in a key", "break.json", "{\"lights\": [], \"a\\nb\": 1}",
       "break.json:1: /a\\nb: unknown field"},
      {"an endless string", "endless.json", "{\"lights\": [\"" + std::string(100000, 'a'),
       "endless.json:1:"},
  };
  // resize_file works on an existing file, so an empty one is made first.
  WriteFile(dir_ / "big.json", "");
  // 16 << 20 is 16777216, and one more byte is the smallest size over the limit. The added bytes
  // read as zeros.
  fs::resize_file(dir_ / "big.json", (std::uintmax_t{16} << 20) + 1);
  // Opening a pipe that has no writer normally blocks, so the renderer has to notice what it is
  // without waiting for data; a hang fails in Run. This is an ASSERT because without the pipe the
  // row would only test a missing file.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.json");
  // The relative target is resolved from the link's own directory, so the link points at itself
  // and can never be followed to a file.
  fs::create_symlink("loop.json", dir_ / "loop.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows without bytes must not be written. Opening pipe.json for writing would block with no
    // reader, and dir_ / "/dev/zero" is just /dev/zero, because an absolute right-hand path
    // replaces the left one.
    if (!c.bytes.empty()) WriteFile(dir_ / c.file, c.bytes);
    ExpectRefused(std::string("render good.ppm --comp '") + c.file + "' -o out.png", kFailed,
                  c.says);
  }
}

// Option values whose products would overflow the host's ticks or the
// effect's coordinates are refused with the range.
TEST_F(CliBadInputTest, OptionValuesOutOfRangeAreRefusedWithTheRange) {
  // Some rows sit where a simple check slips: nan compares false with both bounds, 1e-300 is above
  // zero yet far below 0.01, and 202/2 is out of range only once divided, at 101. In the frame
  // row, 9000000 / 24 is already 375000 seconds, past the limit of 357913, but the message is to
  // name the last frame, 9000001.
  const struct {
    const char* what;
    const char* args;
    const char* says;
  } cases[] = {
      {"time past the ticks", "--time 400000", "--time must be 0 to 357913 seconds"},
      {"time far past the ticks", "--time 1e300", "--time must be 0 to 357913 seconds"},
      {"time not a number", "--time nan", "--time must be 0 to 357913 seconds"},
      {"frame past the ticks", "--frames 9000000-9000001",
       "frame 9000001 is at 375000 s at 24 fps, past the host's last time"},
      {"downsample past its type", "--downsample 99999999999999999999", "--downsample"},
      {"downsample past 64", "--downsample 8,65", "--downsample"},
      {"pixel aspect of a million", "--pixel-aspect 1000000/1", "--pixel-aspect"},
      {"pixel aspect past its type", "--pixel-aspect 1/99999999999999999999", "--pixel-aspect"},
      {"pixel aspect next to zero", "--pixel-aspect 1e-300", "from 0.01 to 100"},
      {"pixel aspect over 100", "--pixel-aspect 202/2", "from 0.01 to 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No in.####.ppm frames exist, so status 2 also shows that the option is refused before the
    // input is looked for; a missing input ends with 1.
    ExpectRefused(std::string("render in.####.ppm -o out.####.png ") + c.args, kUsage, c.says);
  }
}

}  // namespace
