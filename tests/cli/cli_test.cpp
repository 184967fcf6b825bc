// The voxamere binary run as a user runs it: formats and depths, errors and
// their exit statuses, sequences, and sameness with an in-process render.
#include <ostream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include "host/software_host.h"
#include "shell/main_entry.h"
#include "effect/param_index.h"
#include "cli/host_time.h"
#include "cli/render_job.h"
#include "tests/support/spawned_run.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;
using vox::image::Depth;
using vox::image::HostImage;
using vox::testing::Slurp;

// What one run of the binary leaves for the checks: its exit status and the whole of its standard
// error, whose text and number of lines are both part of what is tested.
struct RunResult {
  int status = -1;
  std::string err;
};

// An image file's values in its own units (0..255, 0..65535 or floats).
struct RawImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  TypeDesc format;
  std::vector<double> values;
  // Values lie row by row, with a pixel's channels side by side. In an image 8 wide with 3
  // channels, at(2, 1, 0) reads index (1 * 8 + 2) * 3 + 0 = 30. Nothing checks the bounds, so the
  // caller has to know the size and the channel count first.
  double at(int x, int y, int c) const {
    return values[(static_cast<std::size_t>(y) * width + x) * channels + c];
  }
};

// The ASSERT macros return from this helper only. A file that cannot be written marks the test as
// failed, but the calling test goes on, so later failures in the same test may be mere
// consequences of the first.
void WriteRaw(const std::string& path, int width, int height, int channels, TypeDesc type,
              const std::vector<double>& values, bool straight_alpha = false) {
  OIIO::ImageSpec image_spec(width, height, channels, type);
  if (channels == 4) image_spec.alpha_channel = 3;
  // Without this attribute OpenImageIO takes the values as premultiplied, and for a PNG it would
  // divide them by alpha on the way out. A stored 200 at alpha 170 would then become 300 and be
  // clamped to 255.
  if (straight_alpha) image_spec.attribute("oiio:UnassociatedAlpha", 1);
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, image_spec));
  // Integer values go over as integers so that nothing is rescaled; only the
  // vector of the file's own type is filled, as the others cannot hold them.
  std::vector<float> data;
  std::vector<std::uint16_t> wide;
  std::vector<std::uint8_t> narrow;
  const void* pixels = nullptr;
  // The casts below cut off fractions, so callers round to whole numbers themselves before they
  // ask for an integer type.
  if (type == TypeDesc::UINT16) {
    for (const double v : values) wide.push_back(static_cast<std::uint16_t>(v));
    pixels = wide.data();
  } else if (type == TypeDesc::UINT8) {
    for (const double v : values) narrow.push_back(static_cast<std::uint8_t>(v));
    pixels = narrow.data();
  } else {
    data.assign(values.begin(), values.end());
    pixels = data.data();
  }
  // The comparison tells whether floats were filled in. A HALF file also goes through them and is
  // narrowed by the library; naming HALF here would make it read the float buffer as if it held
  // halves.
  ASSERT_TRUE(out->write_image(pixels == data.data() ? TypeDesc::FLOAT : type, pixels));
  ASSERT_TRUE(out->close());
}

// Reads values as the file stores them. The attribute keeps OpenImageIO from multiplying straight
// colour by alpha while reading, which would otherwise make a PNG with alpha differ from the
// values given to WriteRaw.
RawImage ReadRaw(const std::string& path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  RawImage image;
  if (!in) {
    // The function returns a value, so a fatal ASSERT cannot be used here. The caller gets an
    // image of size 0 with no values, and indexing into it would be out of range; that is why
    // tests check the run's status before they read its output.
    ADD_FAILURE() << "cannot open " << path;
    return image;
  }
  const OIIO::ImageSpec& image_spec = in->spec();
  image.width = image_spec.width;
  image.height = image_spec.height;
  image.channels = image_spec.nchannels;
  // This keeps the type found in the file, even where the values are read as another one: a HALF
  // file is read through floats below but still reports HALF, which the depth tests rely on.
  image.format = image_spec.format;
  const std::size_t n =
      static_cast<std::size_t>(image_spec.width) * image_spec.height * image_spec.nchannels;
  if (image_spec.format == TypeDesc::UINT8) {
    std::vector<std::uint8_t> data(n);
    EXPECT_TRUE(in->read_image(0, 0, 0, image_spec.nchannels, TypeDesc::UINT8, data.data()));
    image.values.assign(data.begin(), data.end());
  } else if (image_spec.format == TypeDesc::UINT16) {
    std::vector<std::uint16_t> data(n);
    EXPECT_TRUE(in->read_image(0, 0, 0, image_spec.nchannels, TypeDesc::UINT16, data.data()));
    image.values.assign(data.begin(), data.end());
  } else {
    std::vector<float> data(n);
    EXPECT_TRUE(in->read_image(0, 0, 0, image_spec.nchannels, TypeDesc::FLOAT, data.data()));
    image.values.assign(data.begin(), data.end());
  }
  return image;
}

class CliTest : public testing::Test {
 protected:
  // A plain join, so a name may contain a subdirectory, and an empty name gives the directory with
  // a trailing slash.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // shell_prefix runs first in the same shell, e.g. to set a limit.
  RunResult Voxamere(const std::string& args, const std::string& shell_prefix = "") const {
    // The binary's path is quoted but the arguments are not, so the shell splits them at blanks.
    // Cases such as "--set softness 8" depend on that, and it also means that a path given in args
    // must not contain blanks. Standard error goes to a file in the test's directory, so the
    // program does not see a terminal there.
    const vox::testing::Outcome run =
        vox::testing::Spawn(shell_prefix + " '" VOXAMERE_BIN "' " + args, dir_ + "/.stderr");
    return {run.status, run.err};
  }

  // An opaque 8 x 6 test card and a flat white drop layer: with ambient 100
  // and no diffuse or specular light, the render gives its input back.
  void WriteIdentityScene(const std::string& input, TypeDesc type, double full) {
    // The colour is (37x + 53y + 91c) mod 256 out of 255. At x = 1, y = 2, c = 1 that is 234,
    // stored as 234 in 8 bits, as 234 * 257 = 60138 in 16 bits and as about 0.918 in a float file.
    // Neighbours differ strongly, so a shift by one pixel or a swap of channels shows up.
    std::vector<double> values;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        for (int c = 0; c < 3; ++c) {
          const double v = ((x * 37 + y * 53 + c * 91) % 256) / 255.0;
          // WriteRaw truncates, so integer values are rounded here; a product that comes out a
          // hair below a whole number would otherwise be stored one too low. Float cards have full
          // 1.0 and keep their fractions.
          values.push_back(full == 1.0 ? v : std::floor(v * full + 0.5));
        }
      }
    }
    WriteRaw(Path(input), 8, 6, 3, type, values);
    // The drop layer is written along with each input, which is why tests can name white.png
    // without making it themselves.
    WriteRaw(Path("white.png"), 8, 6, 3, TypeDesc::UINT8, std::vector<double>(8 * 6 * 3, 255.0));
  }

  // scratch_ must stay declared before dir_: members are initialised in the order of their
  // declaration, and dir_ is taken from scratch_'s path.
  vox::testing::ScratchDir scratch_{"vox-cli-test"};
  std::string dir_ = scratch_.path().string();
};

// Starts with a blank because it is appended directly to a path or to another option.
constexpr const char* kIdentity =
    " --set ambient=100 --set diffuse=0 --set specular=0 --set softness=0 --quiet";

// The effect truncates its lit colour (c x 1.0 may come out a hair below c),
// so with integer output a channel may also end one below its input.
struct FormatCase {
  // Used as the file extension and also as the name of the test case, so it has to be made of
  // letters and digits.
  const char* name;
  TypeDesc type;
  double full;
  double tolerance;   // in file units, either way
  double truncation;  // in file units, downward only
};
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class RoundTripTest : public CliTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(RoundTripTest, IdentitySceneGivesTheInputBack) {
  const FormatCase& f = GetParam();
  const std::string input = std::string("in.") + f.name;
  WriteIdentityScene(input, f.type, f.full);
  const std::string output = std::string("out.") + f.name;
  const RunResult run = Voxamere("render " + Path(input) + " -o " + Path(output) + " --drop " +
                                 Path("white.png") + kIdentity);
  ASSERT_EQ(run.status, 0) << run.err;
  const RawImage in = ReadRaw(Path(input));
  const RawImage out = ReadRaw(Path(output));
  ASSERT_EQ(out.width, 8);
  ASSERT_EQ(out.height, 6);
  EXPECT_EQ(out.format, in.format);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 3; ++c) {
        // The allowed span is not symmetric. For PNG and TIFF it runs from -1 to 0, so an output
        // above its input fails; for JPEG it runs from -49 to 48; for EXR it is half a step of
        // 1/32768 upward and one and a half steps downward.
        const double difference = out.at(x, y, c) - in.at(x, y, c);
        ASSERT_LE(difference, f.tolerance) << x << "," << y << " channel " << c;
        ASSERT_GE(difference, -f.tolerance - f.truncation) << x << "," << y << " channel " << c;
      }
      // The input has no alpha and counts as opaque, so an output that has an alpha channel must
      // hold the full value exactly, without a tolerance. JPEG has three channels and skips this
      // check.
      if (out.channels == 4) {
        ASSERT_EQ(out.at(x, y, 3), f.full);
      }
    }
  }
}

// JPEG compresses again on the way out, with its colour subsampled on a
// deliberately busy card.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         testing::Values(FormatCase{"png", TypeDesc::UINT8, 255, 0, 1},
                                         FormatCase{"tif", TypeDesc::UINT8, 255, 0, 1},
                                         FormatCase{"jpg", TypeDesc::UINT8, 255, 48, 1},
                                         FormatCase{"exr", TypeDesc::FLOAT, 1.0, 0.5 / 32768,
                                                    1.0 / 32768}),
                         [](const auto& test) { return std::string(test.param.name); });

class RoundTrip16Test : public CliTest, public testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip16Test, SixteenBitFilesMoveByAHostStepAtMost) {
  const std::string input = std::string("in.") + GetParam();
  WriteIdentityScene(input, TypeDesc::UINT16, 65535);
  // The output is a TIFF for both input formats, so the two cases differ only in how the 16-bit
  // input is read.
  const RunResult run = Voxamere("render " + Path(input) + " -o " + Path("out.tif") + " --drop " +
                                 Path("white.png") + kIdentity);
  ASSERT_EQ(run.status, 0) << run.err;
  const RawImage in = ReadRaw(Path(input));
  const RawImage out = ReadRaw(Path("out.tif"));
  ASSERT_EQ(out.format, TypeDesc::UINT16);
  for (std::size_t i = 0; i < in.values.size(); ++i) {
    // The input has three channels and the output four, so the index has to be translated. Input
    // value 7 is channel 1 of pixel 2, which lies at 2 * 4 + 1 = 9 in the output.
    const std::size_t p = i / 3;
    ASSERT_NEAR(out.values[p * 4 + i % 3], in.values[i], 2.0) << i;  // one host step of ~2
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip16Test, testing::Values("png", "tif"));

TEST_F(CliTest, DepthOptionWidensAnEightBitInput) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const RunResult run = Voxamere("render " + Path("in.png") + " -o " + Path("out.png") +
                                 " --depth 16" + " --drop " + Path("white.png") + kIdentity);
  ASSERT_EQ(run.status, 0) << run.err;
  const RawImage in = ReadRaw(Path("in.png"));
  const RawImage out = ReadRaw(Path("out.png"));
  ASSERT_EQ(out.format, TypeDesc::UINT16);
  for (std::size_t i = 0; i < in.values.size(); ++i) {
    // 255 * 257 = 65535, so an 8-bit value v corresponds to 257v in 16 bits: 100 becomes 25700.
    // The 3 units allowed are about one and a half steps of a scale that ends at 32768.
    ASSERT_NEAR(out.values[i / 3 * 4 + i % 3], in.values[i] * 257, 3.0) << i;
  }
}

// Straight alpha is premultiplied for the render and divided out again.
TEST_F(CliTest, StraightAlphaSurvivesTheRender) {
  // Forty-eight pixels for the 8 x 6 card. Alpha alternates between 170 and 255, so translucent
  // and opaque pixels sit side by side and a colour scaled by its neighbour's alpha would be
  // noticed.
  std::vector<double> values;
  for (int i = 0; i < 48; ++i) {
    values.insert(values.end(), {200.0, 100.0, static_cast<double>(i * 5), i % 2 ? 255.0 : 170.0});
  }
  WriteRaw(Path("in.png"), 8, 6, 4, TypeDesc::UINT8, values, true);
  WriteRaw(Path("white.png"), 8, 6, 3, TypeDesc::UINT8, std::vector<double>(8 * 6 * 3, 255.0));
  const RunResult run = Voxamere("render " + Path("in.png") + " -o " + Path("out.png") +
                                 " --drop " + Path("white.png") + kIdentity);
  ASSERT_EQ(run.status, 0) << run.err;
  // ReadRaw returns straight colour, the form in which the input was listed, so the two can be
  // compared directly. At alpha 170 a colour of 200 is premultiplied to 133.3; kept as 133 it
  // divides back to 199.5, which is within the tolerance.
  const RawImage out = ReadRaw(Path("out.png"));
  ASSERT_EQ(out.channels, 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A premultiplied step is 1.5 straight steps at alpha 170, plus truncation.
    ASSERT_NEAR(out.values[i], values[i], 2.0) << i;
  }
}

struct UsageCase {
  const char* args;     // after "render in.png -o out.png"
  const char* message;  // part of the one-line message
};
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.args;
}

class UsageErrorTest : public CliTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrorTest, ExitsWithTwoAndSaysWhy) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const RunResult run =
      Voxamere("render " + Path("in.png") + " -o " + Path("out.png") + " " + GetParam().args);
  // Status 2 means that the command line was refused; an input or output file that causes trouble
  // gives 1, as the tests further down expect.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  // One newline means one message: no usage text follows it, and no second error is reported for
  // the same mistake.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UsageErrorTest,
    testing::Values(
        UsageCase{"--set softness=501", "valid range 0 to 500 px"},
        UsageCase{"--set ambient=-5", "valid range 0 to 200%"},
        UsageCase{"--set roughness=1", "valid range 0.001 to 0.5"},
        UsageCase{"--set light_type=spot", "distant or point"},
        UsageCase{"--set nonsense=1", "voxamere params"},
        UsageCase{"--set softness=1 --set softness=2", "given twice"},
        UsageCase{"--depth 12", "--depth"}, UsageCase{"--downsample 0", "--downsample"},
        UsageCase{"--pixel-aspect 1/0", "--pixel-aspect"}, UsageCase{"--frames 3-1x0", "--frames"},
        UsageCase{"--frames 8589935", "past the host's last time (357913 s)"},
        UsageCase{"--frames 357914 --fps 1", "at 1 fps, past the host's last time"},
        UsageCase{"--frames 0-2", "frame pattern"},
        UsageCase{"--working-space nowhere", "no such colour space"},
        UsageCase{"--output-space nowhere", "--output-space"},
        UsageCase{"--ocio /nonexistent.ocio", "--ocio"}, UsageCase{"--frobnicate", "--help"},
        UsageCase{"--set sofness=8", "did you mean 'softness'?"},
        UsageCase{"--set softness 8", "write --set softness=8"},
        UsageCase{"--thread 2", "did you mean '--threads'?"},
        UsageCase{"--threads -1", "--threads"}, UsageCase{"--fps 24000/0", "a ratio (24000/1001)"},
        UsageCase{"--fps 0", "--fps"}));

TEST_F(CliTest, MissingInputIsAFileError) {
  const RunResult run = Voxamere("render " + Path("absent.png") + " -o " + Path("out.png"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("absent.png: no such file"), std::string::npos) << run.err;
}

TEST_F(CliTest, CorruptImageIsAFileError) {
  // The file starts with the correct eight-byte PNG signature, so it is recognised as a PNG and
  // the failure comes only when the data after it are decoded.
  std::ofstream(Path("bad.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n" << std::string(200, 'x');
  const RunResult run = Voxamere("render " + Path("bad.png") + " -o " + Path("out.png"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read " + Path("bad.png")), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

struct SceneCase {
  const char* json;
  const char* message;  // after "scene.json:"
};
void PrintTo(const SceneCase& c, std::ostream* os) {
  *os << c.message;
}

class SceneErrorTest : public CliTest, public testing::WithParamInterface<SceneCase> {};

TEST_P(SceneErrorTest, NamesTheFileAndTheLine) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  std::ofstream(Path("scene.json")) << GetParam().json;
  const RunResult run = Voxamere("render " + Path("in.png") + " -o " + Path("out.png") +
                                 " --comp " + Path("scene.json"));
  EXPECT_EQ(run.status, 1);
  // The expected text follows the file name and a colon directly, so each case begins with the
  // line number, and a wrong number fails the test even if the wording is right.
  EXPECT_NE(run.err.find(Path("scene.json") + ":" + GetParam().message), std::string::npos)
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneErrorTest,
    testing::Values(
        SceneCase{"{\n  \"lights\": [\n    { \"type\": \"spot\",, }\n  ]\n}\n", "3:"},
        SceneCase{"{\n  \"lights\": [\n", "3:1: syntax error"},
        SceneCase{"{\n \"lights\": [\n  {\n   \"type\": \"sopt\",\n   \"position\": [0, 0, -5]\n  "
                  "}\n ]\n}\n",
                  "4: /lights/0/type: unknown light type \"sopt\""},
        SceneCase{"{\"lights\": [\n {\"type\": \"ambient\"},\n {\"type\": \"point\",\n  "
                  "\"position\": [1, 2]}]}",
                  "4: /lights/1/position: expected [x, y, z]"},
        SceneCase{"{\"lights\": [\n {\"type\": \"point\"}]}",
                  "2: /lights/0: a light needs a \"position\""},
        SceneCase{
            "{\"lights\": [{\"type\": \"spot\", \"position\": [0,0,-1],\n \"cone_angle\": 200}]}",
            "2: /lights/0/cone_angle"},
        SceneCase{"{\"lites\": []}", "1: /lites: unknown field"}));

TEST_F(CliTest, UnwritableOutputLeavesNothingBehind) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  // A plain file stands where the output's directory would have to be, so even the superuser
  // cannot write there.
  std::ofstream(Path("file")) << "not a directory";
  const RunResult run = Voxamere("render " + Path("in.png") + " -o " + Path("file/out.png"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write into " + Path("file")), std::string::npos) << run.err;

  if (geteuid() != 0) {  // the superuser writes into read-only directories
    fs::create_directory(Path("locked"));
    // Reading and searching stay allowed so that is_empty can list the directory afterwards; only
    // creating files in it is forbidden. The check that it is empty also covers temporary files.
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Voxamere("render " + Path("in.png") + " -o " + Path("locked/out.png")).status, 1);
    EXPECT_TRUE(fs::is_empty(Path("locked")));
  }
}

// A write that fails part-way (here at the file size limit) leaves neither a
// truncated output nor its temporary file, and an older output stays whole.
TEST_F(CliTest, FailedWriteKeepsTheOldOutput) {
  WriteIdentityScene("small.png", TypeDesc::UINT8, 255);
  fs::create_directory(Path("out"));
  std::ofstream(Path("out/picture.tif")) << "previous";
  // Raw, this picture has 400 * 300 * 3 * 2 = 720000 bytes, far above the 64 blocks that ulimit
  // allows the program. The step of 7919 between neighbouring values makes the data hard to
  // compress, so the write runs into the limit part-way. The input itself is written by the test
  // process, to which the limit does not apply.
  std::vector<double> big(400 * 300 * 3);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<double>((i * 7919) % 65536);
  WriteRaw(Path("big.tif"), 400, 300, 3, TypeDesc::UINT16, big);
  const RunResult run = Voxamere(
      "render " + Path("big.tif") + " -o " + Path("out/picture.tif") + " --set softness=0 --quiet",
      "ulimit -f 64;");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("cannot write " + Path("out/picture.tif")), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(Path("out/picture.tif")), "previous");
  // The directory was made for this output alone, so one entry means that the old picture is all
  // there is; a temporary file left behind would be counted as a second.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Path("out"))) ++entries;
  EXPECT_EQ(entries, 1);
}

// Each frame of a sequence is exactly the single render at the frame's time.
TEST_F(CliTest, SequenceFramesEqualSingleRendersAtTheirTimes) {
  std::vector<double> input;
  std::vector<double> drop;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The colours change across the card, and the drop is a smooth bump around (8, 6) that
      // reaches 255 there. The surface therefore has slopes, and the light's direction has
      // something to act on.
      input.insert(input.end(), {x * 15.0, y * 20.0, ((x + y) % 2) * 255.0});
      const double d = std::exp(-((x - 8.0) * (x - 8.0) + (y - 6.0) * (y - 6.0)) / 12.0);
      drop.insert(drop.end(), 3, std::floor(d * 255.0));
    }
  }
  WriteRaw(Path("in.png"), 16, 12, 3, TypeDesc::UINT8, input);
  WriteRaw(Path("drop.0000.png"), 16, 12, 3, TypeDesc::UINT8, drop);
  for (int f = 1; f < 3; ++f)
    fs::copy_file(Path("drop.0000.png"), Path("drop.000" + std::to_string(f) + ".png"));
  // Both settings have keys at 0 s and 1 s. At 2 frames per second the frames 0, 1 and 2 fall on
  // 0, 0.5 and 1 s, so the middle one needs values between the keys. The drop files are equal
  // copies, so the differences between the frames come from the keys alone.
  const std::string common = " --set softness=0@0,6@1 --set light_direction=0@0,90@1 --quiet";
  ASSERT_EQ(Voxamere("render " + Path("in.png") + " --drop " + Path("drop.####.png") +
                     " --frames 0-2 --fps 2 -o " + Path("seq.%04d.tif") + common)
                .status,
            0);
  // The frame number divided by the rate of 2, written as the --time option takes it.
  const char* times[] = {"0", "0.5", "1"};
  std::vector<RawImage> frames;
  for (int f = 0; f < 3; ++f) {
    const std::string single = Path("single" + std::to_string(f) + ".tif");
    ASSERT_EQ(Voxamere("render " + Path("in.png") + " --drop " + Path("drop.0000.png") +
                       " --time " + times[f] + " -o " + single + common)
                  .status,
              0);
    frames.push_back(ReadRaw(Path("seq.000" + std::to_string(f) + ".tif")));
    EXPECT_EQ(frames.back().values, ReadRaw(single).values) << "frame " << f;
  }
  // Without these two checks the test would also pass if the keys were ignored and all three
  // frames came out alike.
  EXPECT_NE(frames[0].values, frames[1].values);
  EXPECT_NE(frames[1].values, frames[2].values);
}

// The last frame whose time the host can hold renders; one more is refused
// (above) before its tick count could overflow.
TEST_F(CliTest, LastFrameOfTheHostsTimeRenders) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  // The key sits on the very frame that is rendered, so the time of a key has to be worked out at
  // the limit as well as the time of the frame. UsageErrorTest refuses the next frame number, so
  // together the two tests fix the bound to a single frame.
  const RunResult run = Voxamere("render " + Path("in.png") + " -o " + Path("out.png") +
                                 " --frames 8589934 --set softness=0@8589934f --quiet");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(Path("out.png")));
}

// A newline at the end adds no empty line, so "a\nb\n" gives two lines, and the size of the result
// equals the number of messages.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A rerun keeps whole outputs and renders torn or foreign ones again; the
// log, written because standard error is a file, says which was which.
TEST_F(CliTest, SkipExistingRendersTornAndWrongSizedFramesAgain) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const std::string render = "render " + Path("in.png") + " -o " + Path("seq.####.png") +
                             " --frames 1-3 --set softness=0@1f,3@3f";
  ASSERT_EQ(Voxamere(render + " --quiet").status, 0);
  // The bytes of the first run serve as the reference after the rerun. That works because
  // rendering the same frame twice must give the same file, byte for byte.
  const std::string whole[] = {Slurp(Path("seq.0001.png")), Slurp(Path("seq.0002.png")),
                               Slurp(Path("seq.0003.png"))};
  fs::resize_file(Path("seq.0002.png"), whole[1].size() / 2);  // as a killed copy leaves it
  // This file can be read in full, so checking that it decodes is not enough: it is 4 x 3 where
  // the render writes 8 x 6.
  WriteRaw(Path("seq.0003.png"), 4, 3, 3, TypeDesc::UINT8, std::vector<double>(4 * 3 * 3, 9.0));

  const RunResult run = Voxamere(render + " --skip-existing");
  ASSERT_EQ(run.status, 0) << run.err;
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(Slurp(Path("seq.000" + std::to_string(f + 1) + ".png")), whole[f]) << f + 1;
  }
  const std::vector<std::string> log = Lines(run.err);
  ASSERT_EQ(log.size(), 4u) << run.err;
  EXPECT_EQ(log[0], "frame 1: " + Path("seq.0001.png") + " exists, skipped");
  // The back reference ties the frame number to the number in the file name, so "frame 2" followed
  // by seq.0003.png would not match. Which of the two frames a line is about is left open.
  const std::regex rendered("frame ([23]): " + Path("seq.000") +
                            "\\1\\.png, read [0-9.]+ s, render [0-9.]+ s, write [0-9.]+ s");
  EXPECT_TRUE(std::regex_match(log[1], rendered)) << log[1];
  EXPECT_TRUE(std::regex_match(log[2], rendered)) << log[2];
  EXPECT_TRUE(std::regex_match(log[3], std::regex("3 frames: 2 rendered, 1 skipped, 0 failed, "
                                                  "[0-9]+\\.[0-9]{2} s")))
      << log[3];
}

// A whole file of the right size is a finished frame only if the render
// would write it so: its own output is kept, one with other channels or
// another sample type is rendered again.
TEST_F(CliTest, SkipExistingRendersFilesTheRenderWouldNotWrite) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  struct Case {
    const char* output;
    const char* options;
    int channels;  // of the file put in its place
    TypeDesc type;
  };
  // Each replacement is a readable 8 x 6 image, so the size gives nothing away. The first differs
  // from the render's own file in the number of channels, others in the sample type, and those put
  // in place of files with passes hold four plain channels instead of what the pass options ask
  // for.
  const Case cases[] = {{"out.png", "", 3, TypeDesc::UINT8},
                        {"out.png", "", 4, TypeDesc::UINT16},
                        {"out16.png", " --depth 16", 4, TypeDesc::UINT8},
                        {"out.exr", " --depth float", 4, TypeDesc::HALF},
                        {"passes.exr", " --pass normals", 4, TypeDesc::HALF},
                        // written as float: the TIFF encoder widens half
                        {"half.tif", " --depth half", 4, TypeDesc::UINT16},
                        {"height.exr", " --pass height --pass-only", 4, TypeDesc::HALF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + c.options);
    const std::string render =
        "render " + Path("in.png") + " -o " + Path(c.output) + c.options + " --skip-existing";
    // Nothing exists yet, so this run renders in spite of --skip-existing and leaves the program's
    // own file. The second run must recognise that file and skip it; the third, after the
    // replacement, must not.
    ASSERT_EQ(Voxamere(render + " --quiet").status, 0);
    const std::string own = Slurp(Path(c.output));
    RunResult run = Voxamere(render + " -v");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("exists, skipped"), std::string::npos) << run.err;

    WriteRaw(Path(c.output), 8, 6, c.channels, c.type, std::vector<double>(8 * 6 * c.channels, 1));
    run = Voxamere(render + " -v");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("exists, skipped"), std::string::npos) << run.err;
    if (std::string(c.output).ends_with(".png")) {
      EXPECT_EQ(Slurp(Path(c.output)), own);  // OpenEXR files carry their time
    }
  }
}

// Frames whose input is missing fail by name; --keep-going renders the rest
// and lists the failures last, in a form --frames takes back.
TEST_F(CliTest, FailedFramesAreNamedAndKeepGoingRendersTheRest) {
  WriteIdentityScene("in.0001.png", TypeDesc::UINT8, 255);
  // Inputs exist for frames 1 and 3 only, so a frame that works stands between the two that fail
  // and shows whether the run went on.
  fs::copy_file(Path("in.0001.png"), Path("in.0003.png"));
  const std::string render = "render " + Path("in.####.png") + " -o " + Path("out.####.png") +
                             " --frames 1-4 --quiet" + kIdentity;

  const RunResult stopped = Voxamere(render);
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(Lines(stopped.err),
            std::vector<std::string>{"voxamere: frame 2: cannot read " + Path("in.0002.png") +
                                     ": no such file; check the path"});
  // Frame 3 has its input and could have been rendered; that it is absent shows that the run
  // stopped at frame 2.
  EXPECT_FALSE(fs::exists(Path("out.0003.png")));

  const RunResult kept = Voxamere(render + " --keep-going");
  EXPECT_EQ(kept.status, 1);
  const std::vector<std::string> lines = Lines(kept.err);
  ASSERT_EQ(lines.size(), 3u) << kept.err;
  // rfind with position 0 can match only at the very start, so a result of 0 means that the line
  // begins with the text. The same form is used in the tests below.
  EXPECT_EQ(lines[0].rfind("voxamere: frame 2: cannot read " + Path("in.0002.png"), 0), 0u);
  EXPECT_EQ(lines[1].rfind("voxamere: frame 4: cannot read " + Path("in.0004.png"), 0), 0u);
  EXPECT_EQ(lines[2], "voxamere: 2 of 4 frames failed: 2,4");
  EXPECT_TRUE(fs::exists(Path("out.0001.png")));
  EXPECT_TRUE(fs::exists(Path("out.0003.png")));
}

// A small card that changes with the frame, through keys at every frame.
class PipelineTest : public CliTest {
 protected:
  static constexpr int kFrames = 9;
  void SetUp() override {
    std::vector<double> input;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 32; ++x)
        input.insert(input.end(), {x * 8.0, y * 10.0, ((x ^ y) % 3) * 120.0});
    }
    WriteRaw(Path("in.png"), 32, 24, 3, TypeDesc::UINT8, input);
  }
  // Keys on the first and the last frame move the softness and the light's direction over the
  // whole range, so a frame rendered with another frame's settings would have other pixels and the
  // comparisons would notice.
  static std::string Keys() {
    return " --set softness=0@1f,16@" + std::to_string(kFrames) +
           "f --set light_direction=0@1f,300@" + std::to_string(kFrames) + "f";
  }
  // Builds the name that the program derives from "prefix.####.png": frame 4 of "seq" is
  // seq.0004.png. The buffer of 64 bytes is enough for the short prefixes used here.
  std::string Frame(const std::string& prefix, int f) const {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.png", prefix.c_str(), f);
    return Path(name);
  }
  // Counts names that begin with ".voxamere-", the mark by which these tests know the program's
  // temporary files. The .stderr file in the same directory begins differently and is not taken
  // for one.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".voxamere-", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

// Frames decoded, rendered and encoded side by side are each the frame
// rendered on its own, to the bit.
TEST_F(PipelineTest, FramesEqualTheSameFramesRenderedOneAtATime) {
  const std::string range = "1-" + std::to_string(kFrames);
  ASSERT_EQ(Voxamere("render " + Path("in.png") + " --frames " + range + " -o " +
                     Path("seq.####.png") + Keys() + " --quiet")
                .status,
            0);
  for (int f = 1; f <= kFrames; ++f) {
    ASSERT_EQ(Voxamere("render " + Path("in.png") + " --frames " + std::to_string(f) + " -o " +
                       Frame("one", f) + Keys() + " --quiet")
                  .status,
              0);
    // Whole files are compared, not just pixels, so the encoder must also produce the same bytes
    // whether or not other frames are in flight.
    EXPECT_EQ(Slurp(Frame("seq", f)), Slurp(Frame("one", f))) << "frame " << f;
  }
}

// A frame that cannot be written, while later ones are already encoding:
// the run stops there with the earlier frames whole and no later one, or
// with --keep-going writes the others; the log keeps frame order.
TEST_F(PipelineTest, AFailedFrameKeepsOrderAndWholeness) {
  const int failing = 4;
  const std::string render = "render " + Path("in.png") + " --frames 1-" + std::to_string(kFrames) +
                             " -o " + Path("seq.####.png") + Keys();
  // A directory that already bears the output's name cannot be replaced by a file, so exactly this
  // frame fails when it is written, after it has been decoded and rendered like the others.
  fs::create_directory(Frame("seq", failing));

  const RunResult stopped = Voxamere(render + " --quiet");
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(Lines(stopped.err).size(), 1u) << stopped.err;
  EXPECT_EQ(stopped.err.rfind("voxamere: frame 4: cannot write " + Frame("seq", failing), 0), 0u)
      << stopped.err;
  for (int f = 1; f <= kFrames; ++f) {
    if (f == failing) continue;
    // Frames after the failing one may already be finished in memory when the failure is noticed;
    // they must not appear under their names, or a rerun would find a gap in the middle of the
    // sequence.
    EXPECT_EQ(fs::exists(Frame("seq", f)), f < failing) << "frame " << f;
    if (f < failing) {
      EXPECT_EQ(ReadRaw(Frame("seq", f)).width, 32) << "frame " << f;
    }
  }
  EXPECT_TRUE(Leftovers().empty());

  const RunResult kept = Voxamere(render + " --keep-going");
  EXPECT_EQ(kept.status, 1);
  const std::vector<std::string> log = Lines(kept.err);
  // Nine lines for the frames, one summary, and the list of failures make eleven. The list is
  // therefore at index kFrames + 1, while log[f - 1] belongs to frame f.
  ASSERT_EQ(log.size(), static_cast<std::size_t>(kFrames) + 2) << kept.err;
  for (int f = 1; f <= kFrames; ++f) {
    const std::string expected =
        f == failing ? "voxamere: frame 4: cannot write " : "frame " + std::to_string(f) + ": ";
    EXPECT_EQ(log[f - 1].rfind(expected, 0), 0u) << log[f - 1];
    if (f != failing) {
      EXPECT_EQ(ReadRaw(Frame("seq", f)).width, 32) << "frame " << f;
    }
  }
  EXPECT_EQ(log[kFrames + 1], "voxamere: 1 of 9 frames failed: 4");
  EXPECT_TRUE(Leftovers().empty());
}

// A run ended by a signal leaves the frames it wrote, from the first on in
// order, each whole, and nothing else.
TEST_F(PipelineTest, ASignalLeavesWholeFramesInOrder) {
  const int frames = 400;
  // With exec the program takes the place of the shell, so the process number returned by fork is
  // the program's own and the signal reaches it, not a shell waiting for it.
  const std::string command = "exec '" VOXAMERE_BIN "' render " + Path("in.png") + " --frames 1-" +
                              std::to_string(frames) + " -o " + Path("seq.####.png") + Keys() +
                              " --quiet 2>/dev/null";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. _exit ends the child without running the
    // test program's exit handlers or flushing its copied buffers a second time.
    _exit(127);
  }
  // Until a few frames are written; bounded by the test's own timeout.
  while (!fs::exists(Frame("seq", 3))) usleep(2000);
  // Even if the run has already finished, the process number stays reserved until waitpid collects
  // it, so the signal cannot hit an unrelated process.
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status));
  int written = 0;
  while (written < frames && fs::exists(Frame("seq", written + 1))) ++written;
  EXPECT_GE(written, 3);
  for (int f = 1; f <= written; ++f) EXPECT_EQ(ReadRaw(Frame("seq", f)).width, 32) << "frame " << f;
  // The loop above stops at the first gap; this one shows that nothing lies behind the gap.
  // Together they mean that the files form an unbroken run from frame 1, however many were written
  // before the signal.
  for (int f = written + 1; f <= frames; ++f) EXPECT_FALSE(fs::exists(Frame("seq", f))) << f;
  EXPECT_TRUE(Leftovers().empty());
}

// The zlib level changes the file, never its pixels.
TEST_F(PipelineTest, PngLevelKeepsThePixels) {
  std::vector<std::uintmax_t> sizes;
  std::vector<double> pixels;
  for (const int level : {0, 2, 9}) {
    const std::string out = Path("level" + std::to_string(level) + ".png");
    const RunResult run = Voxamere("render " + Path("in.png") + " -o " + out + " --png-level " +
                                   std::to_string(level) + " --quiet");
    ASSERT_EQ(run.status, 0) << run.err;
    const RawImage image = ReadRaw(out);
    // The first level, 0, supplies the reference pixels, and the others have to match it exactly.
    if (pixels.empty()) pixels = image.values;
    EXPECT_EQ(image.values, pixels) << "level " << level;
    sizes.push_back(fs::file_size(out));
  }
  // Level 0 stores the data without compressing them, so level 2 must be strictly smaller. Between
  // 2 and 9 equality is allowed, because more effort need not gain anything on a small card.
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GE(sizes[1], sizes[2]);
  const RunResult beyond =
      Voxamere("render " + Path("in.png") + " -o " + Path("x.png") + " --png-level 10 --quiet");
  EXPECT_EQ(beyond.status, 2);
  EXPECT_FALSE(fs::exists(Path("x.png")));
}

// The binary and a software host driving the entry point directly agree to the bit.
class InProcessTest : public CliTest {
 protected:
  // Turns a number into 16.16 fixed point, rounded to the nearest step: 3 becomes 196608, and 0.05
  // becomes 3277 from 3276.8. The tests demand equality to the bit, so a value one step away from
  // the one the program computes could already break them. It serves settings that are not
  // percentages as well.
  static void SetPercent(vox::host::SoftwareHost& host, PF_ParamIndex index, double value) {
    host.SetFixed(index, static_cast<PF_Fixed>(std::floor(value * 65536 + 0.5)));
  }
  // Puts the light at a quarter of the width and height, the position the program uses by default.
  // For the 12 x 9 input that is (3, 2.25), or 196608 and 147456 in fixed point. The host would
  // not work this out from the input by itself in these tests.
  static void SetDefaultPoint(vox::host::SoftwareHost& host, const HostImage& input) {
    host.SetPoint(vox::kLightPosition,
                  static_cast<PF_Fixed>(std::floor(input.width() * 0.25 * 65536 + 0.5)),
                  static_cast<PF_Fixed>(std::floor(input.height() * 0.25 * 65536 + 0.5)));
  }
  // Time 0 with a step of one frame at 24 frames per second, on the same time scale as the
  // program's, so that both renders are given the same moment.
  static void SetTime(vox::host::SoftwareHost& host) {
    host.SetTime(0, vox::cli::kTimeScale / 24, vox::cli::kTimeScale);
  }
};

TEST_F(InProcessTest, EightBitSceneWithCompositionLights) {
  HostImage input(12, 9, Depth::k8);
  input.Fill([](A_long x, A_long y) {
    // Alpha runs from 140 to 250 and each colour is a fraction of it. The pixels are therefore
    // valid premultiplied ones, with no colour above its alpha.
    const auto a = static_cast<A_u_char>(140 + 10 * x);
    return PF_Pixel{a, static_cast<A_u_char>(a * x / 12), static_cast<A_u_char>(a * y / 9),
                    static_cast<A_u_char>(a / 2)};
  });
  // The drop layer is 10 x 7 under a 12 x 9 input, so the test also covers layers whose sizes
  // differ.
  HostImage drop(10, 7, Depth::k8);
  drop.Fill([](A_long x, A_long y) {
    const auto g = static_cast<A_u_char>(255 * ((x * 3 + y * 5) % 7) / 6);
    return PF_Pixel{255, g, static_cast<A_u_char>(255 - g), g};
  });
  std::vector<double> in_values;
  std::vector<double> drop_values;
  for (A_long y = 0; y < 9; ++y) {
    for (A_long x = 0; x < 12; ++x) {
      const PF_Pixel p = input.At8(x, y);
      // PF_Pixel has alpha first, while the file wants red, green, blue, alpha; the members are
      // named one by one for that reason.
      in_values.insert(in_values.end(),
                       {static_cast<double>(p.red), static_cast<double>(p.green),
                        static_cast<double>(p.blue), static_cast<double>(p.alpha)});
    }
  }
  for (A_long y = 0; y < 7; ++y) {
    for (A_long x = 0; x < 10; ++x) {
      const PF_Pixel p = drop.At8(x, y);
      drop_values.insert(
          drop_values.end(),
          {static_cast<double>(p.red), static_cast<double>(p.green), static_cast<double>(p.blue)});
    }
  }
  WriteRaw(Path("in.tif"), 12, 9, 4, TypeDesc::UINT8,
           in_values);  // premultiplied, as TIFF stores it
  WriteRaw(Path("drop.png"), 10, 7, 3, TypeDesc::UINT8, drop_values);
  std::ofstream(Path("scene.json")) << R"({"lights": [
             {"type": "spot", "position": [6, 2, -20], "point_of_interest": [6, 4, 0],
              "color": "#ffe0c0", "intensity": 120, "cone_angle": 70, "cone_feather": 40},
             {"type": "ambient", "position": [0, 0, 0], "orientation": [0, 0, 0], "intensity": 20}]})";
  // Each option here has its counterpart in the calls on the host below. A setting changed on one
  // side only would make the pixels differ without any fault in the program.
  const RunResult run =
      Voxamere("render " + Path("in.tif") + " --drop " + Path("drop.png") + " -o " +
               Path("out.tif") + " --comp " + Path("scene.json") +
               " --quality high --set softness=3 --set cut_away=10 --set property=luminance"
               " --set ambient=60 --set specular=80 --set roughness=0.05 --set metal=30 --quiet");
  ASSERT_EQ(run.status, 0) << run.err;

  vox::host::SoftwareHost host(&MainEntry);
  ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  SetDefaultPoint(host, input);
  SetPercent(host, vox::kSoftness, 3);
  SetPercent(host, vox::kCutAway, 10);
  host.SetPopup(vox::kProperty, vox::kPropertyLuminance);
  SetPercent(host, vox::kAmbient, 60);
  SetPercent(host, vox::kSpecular, 80);
  SetPercent(host, vox::kRoughness, 0.05);
  SetPercent(host, vox::kMetal, 30);
  host.SetPopup(vox::kUsing, vox::kUsingCompLights);
  // The colour is given with alpha first: #ffe0c0 is 255, 224, 192, hence 1.0, 224/255 and 192/255
  // after the leading 1.0. The lights are added in the order of the scene file, and Add returns
  // the index through which the cone is set.
  const A_long spot = host.composition().Add(
      vox::host::Layer::Light(AEGP_LightType_SPOT, vox::scene::LookAtMatrix({6, 2, -20}, {6, 4, 0}),
                              120, {1.0, 1.0, 224 / 255.0, 192 / 255.0}));
  host.composition().layer(spot).cone_angle = 70;
  host.composition().layer(spot).cone_feather = 40;
  host.composition().Add(vox::host::Layer::Light(
      AEGP_LightType_AMBIENT, vox::scene::OrientedMatrix({0, 0, 0}, 0, 0, 0), 20));
  host.SetQuality(PF_Quality_HI);
  SetTime(host);
  host.SetDropLayer(drop);
  HostImage output(12, 9, Depth::k8);
  ASSERT_EQ(host.Render(input, output), PF_Err_NONE);

  const RawImage out = ReadRaw(Path("out.tif"));
  ASSERT_EQ(out.format, TypeDesc::UINT8);
  for (A_long y = 0; y < 9; ++y) {
    for (A_long x = 0; x < 12; ++x) {
      const PF_Pixel p = output.At8(x, y);
      // No tolerance: reading, command line, scene file and writing may not change a single step
      // compared with calling the entry point directly.
      ASSERT_EQ(out.at(x, y, 0), p.red) << x << "," << y;
      ASSERT_EQ(out.at(x, y, 1), p.green) << x << "," << y;
      ASSERT_EQ(out.at(x, y, 2), p.blue) << x << "," << y;
      ASSERT_EQ(out.at(x, y, 3), p.alpha) << x << "," << y;
    }
  }
}

TEST_F(InProcessTest, SixteenBitSceneWithThePointLight) {
  HostImage input(11, 8, Depth::k16);
  input.Fill16([](A_long x, A_long y) {
    // Alpha goes from 16384 to 31384, below the 32768 that stands for full in the host's 16-bit
    // pixels, and each colour is at most alpha.
    const auto a = static_cast<A_u_short>(16384 + 1500 * x);
    return PF_Pixel16{a, static_cast<A_u_short>(a * (x + 1) / 12),
                      static_cast<A_u_short>(a * y / 8),
                      static_cast<A_u_short>(a * ((x * y) % 5) / 4)};
  });
  std::vector<double> in_values;
  for (A_long y = 0; y < 8; ++y) {
    for (A_long x = 0; x < 11; ++x) {
      const PF_Pixel16 p = input.At16(x, y);
      for (const A_u_short h : {p.red, p.green, p.blue, p.alpha}) {
        // Widens the host's scale of 0 to 32768 to the file's 0 to 65535. Host steps lie almost
        // two file steps apart, so different values stay different: 16384 is written as 32768 and
        // comes back as 16384 by the reverse formula further down.
        in_values.push_back(std::floor(h * 65535.0 / 32768.0 + 0.5));
      }
    }
  }
  WriteRaw(Path("in.tif"), 11, 8, 4, TypeDesc::UINT16, in_values);
  const RunResult run =
      Voxamere("render " + Path("in.tif") + " -o " + Path("out.tif") +
               " --pixel-aspect 10/11 --set light_type=point --set light_position=3,2"
               " --set light_color=#80ff40 --set light_height=30 --set light_direction=120"
               " --set softness=2.5 --quiet");
  ASSERT_EQ(run.status, 0) << run.err;

  vox::host::SoftwareHost host(&MainEntry);
  ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  host.SetPopup(vox::kLightType, vox::kLightPoint);
  // The command line gives the position in pixels; shifting by 16 makes it fixed point. The angle
  // below is converted in the same way.
  host.SetPoint(vox::kLightPosition, 3 << 16, 2 << 16);
  host.SetColor(vox::kLightColor, {255, 0x80, 0xff, 0x40});
  SetPercent(host, vox::kLightHeight, 30);
  host.SetAngle(vox::kLightDirection, 120 << 16);
  SetPercent(host, vox::kSoftness, 2.5);
  host.SetPixelAspectRatio({10, 11});
  SetTime(host);
  // Matches the command line above, which names no --drop, so the input serves as its own drop
  // layer on both sides.
  host.SetDropLayerMyself();
  HostImage output(11, 8, Depth::k16);
  ASSERT_EQ(host.Render(input, output), PF_Err_NONE);

  const RawImage out = ReadRaw(Path("out.tif"));
  ASSERT_EQ(out.format, TypeDesc::UINT16);
  for (A_long y = 0; y < 8; ++y) {
    for (A_long x = 0; x < 11; ++x) {
      const PF_Pixel16 p = output.At16(x, y);
      const A_u_short expected[] = {p.red, p.green, p.blue, p.alpha};
      for (int c = 0; c < 4; ++c) {
        // Converts the file's value back to the host's scale and demands equality, so the
        // conversions in both directions must lose nothing.
        ASSERT_EQ(std::floor(out.at(x, y, c) * 32768.0 / 65535.0 + 0.5), expected[c])
            << x << "," << y << " channel " << c;
      }
    }
  }
}

// ---- depths and colour spaces ------------------------------------------------------

// An opaque 8 x 6 card in linear light, its colour reaching 4 and -0.5.
std::vector<double> HdrCard() {
  std::vector<double> values;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Red falls from 4.0 at x = 0 to 0.5 at x = 7, green rises from -0.5 at y = 0 to 0.125 at y
      // = 5, and blue stays within 0 to 1. A clamp at either end would therefore change the card.
      values.insert(values.end(), {4.0 - 0.5 * x, 0.125 * y - 0.5, (x + y) / 12.0, 1.0});
    }
  }
  return values;
}

// Asks for the newer attribute name first and falls back on the older one. A file without either
// gives an empty string, which some cases expect; a file that cannot be opened gives a word that
// matches no expected tag.
std::string ColorSpaceTag(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return "unreadable";
  const OIIO::ImageSpec& image_spec = in->spec();
  return image_spec.get_string_attribute("colorspace",
                                         image_spec.get_string_attribute("oiio:ColorSpace"));
}

struct DepthCase {
  const char* name;
  const char* input;  // in.png (8 bits) or in.exr (float)
  const char* args;
  const char* output;
  TypeDesc written;
  bool unchanged = false;  // the float card comes back as it was
};
void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.name;
}

class DepthTest : public CliTest, public testing::WithParamInterface<DepthCase> {};

// Floating-point files render in float by default and keep what lies beyond
// 0..1; the output takes the render's depth where its format allows.
TEST_P(DepthTest, RendersAndWritesAtTheChosenDepth) {
  const DepthCase& c = GetParam();
  WriteRaw(Path("in.exr"), 8, 6, 4, TypeDesc::FLOAT, HdrCard());
  WriteRaw(Path("half.exr"), 8, 6, 4, TypeDesc::HALF, HdrCard());
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const RunResult run = Voxamere("render " + Path(c.input) + " -o " + Path(c.output) + " " +
                                 c.args + " --drop " + Path("white.png") + kIdentity);
  ASSERT_EQ(run.status, 0) << run.err;
  const RawImage out = ReadRaw(Path(c.output));
  EXPECT_EQ(out.format, c.written);
  // The comparison is exact and includes the values above 1 and below 0. It is asked only where
  // input, render and output are all in float, so that no step on the way rounds or clamps.
  if (c.unchanged) {
    EXPECT_EQ(out.values, ReadRaw(Path("in.exr")).values);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DepthTest,
    testing::Values(
        DepthCase{"FloatFileDefaultsToFloat", "in.exr", "", "out.exr", TypeDesc::FLOAT, true},
        DepthCase{"Half", "in.exr", "--depth half", "out.exr", TypeDesc::HALF},
        DepthCase{"FloatToTiff", "in.exr", "", "out.tif", TypeDesc::FLOAT, true},
        DepthCase{"FloatToPng", "in.exr", "", "out.png", TypeDesc::UINT16},
        DepthCase{"SixteenBitsToExr", "in.exr", "--depth 16", "out.exr", TypeDesc::FLOAT},
        DepthCase{"EightBitFileFloatRender", "in.png", "--depth float", "out.tif", TypeDesc::FLOAT},
        DepthCase{"EightBitFileKeepsItsDepth", "in.png", "", "out.tif", TypeDesc::UINT8}),
    [](const auto& test) { return std::string(test.param.name); });

struct OutputCase {
  const char* name;
  const char* input;  // in.png (8 bits), in16.png, half.exr (linear) or in.exr (float)
  const char* args;
  const char* output;
  const char* tag;    // of the output; empty where the format records none
  const char* space;  // the output's values
  TypeDesc written;
  double tolerance;    // as a fraction of full intensity
  bool lossy = false;  // JPEG: the tolerance bounds each channel's mean difference
};
void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputTypeTest : public CliTest, public testing::WithParamInterface<OutputCase> {};

// An output follows its file type as a compositor's writer does: integer
// files display-referred in sRGB, floating-point ones scene-linear, half in
// OpenEXR unless floats are asked for; the identity scene's output is its
// input converted into that space.
TEST_P(OutputTypeTest, OutputFollowsItsFileType) {
  const OutputCase& c = GetParam();
  WriteIdentityScene("in16.png", TypeDesc::UINT16, 65535);
  WriteIdentityScene("half.exr", TypeDesc::HALF, 1.0);
  WriteIdentityScene("in.exr", TypeDesc::FLOAT, 1.0);
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  // The space in which the input's values are meant, judged by its ending in the same way as the
  // program is expected to do. It is the starting point for the reference conversion below.
  const std::string input_space = std::string(c.input).ends_with(".exr") ? "linear" : "sRGB";
  const RunResult run = Voxamere("render " + Path(c.input) + " -o " + Path(c.output) + " " +
                                 c.args + " --drop " + Path("white.png") + kIdentity);
  ASSERT_EQ(run.status, 0) << run.err;
  const RawImage out = ReadRaw(Path(c.output));
  EXPECT_EQ(out.format, c.written);
  // The case of the letters is ignored, since the same space may be spelled differently by
  // different formats.
  EXPECT_TRUE(strcasecmp(ColorSpaceTag(Path(c.output)).c_str(), c.tag) == 0)
      << ColorSpaceTag(Path(c.output));

  OIIO::ImageBuf want(Path(c.input));
  // The expected picture is the input itself converted by OpenImageIO. That is enough because the
  // identity scene gives its input back, so anything beyond the tolerance comes from the program's
  // choice of space or depth.
  ASSERT_TRUE(OIIO::ImageBufAlgo::colorconvert(want, want, input_space, c.space));
  std::vector<float> wanted(8 * 6 * 3);
  // Only the first three channels are fetched, because the output may have an alpha channel that
  // the input lacks.
  ASSERT_TRUE(want.get_pixels(OIIO::ROI(0, 8, 0, 6, 0, 1, 0, 3), TypeDesc::FLOAT, wanted.data()));
  const double full = out.format == TypeDesc::UINT8    ? 255.0
                      : out.format == TypeDesc::UINT16 ? 65535.0
                                                       : 1.0;
  for (int ch = 0; ch < 3; ++ch) {
    double mean_difference = 0;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        const double difference =
            out.at(x, y, ch) / full - static_cast<double>(wanted[(y * 8 + x) * 3 + ch]);
        // Differences keep their sign and are averaged over the 48 pixels, so JPEG's errors in
        // both directions largely cancel, while a wrong transfer curve shifts the whole channel
        // and is caught. For the other formats each single pixel is checked as well.
        mean_difference += difference / 48;
        if (!c.lossy) {
          ASSERT_LE(std::fabs(difference), c.tolerance) << x << "," << y << " channel " << ch;
        }
      }
    }
    EXPECT_LE(std::fabs(mean_difference), c.tolerance) << "channel " << ch;
  }
}

// Tolerances follow the coarsest step on the way: two and a half 8-bit steps when the source has 8
// bits, even if the output is float or 16-bit, and three steps of 1/32768 for a path that stays at
// 16 bits.
constexpr double kEightBits = 2.5 / 255;
constexpr double kSixteenBits = 3.0 / 32768;
constexpr double kHalf = 2e-3;
constexpr double kJpeg = 8.0 / 255;  // on average: its colour is subsampled on a busy card

INSTANTIATE_TEST_SUITE_P(
    InputByOutput, OutputTypeTest,
    testing::Values(
        OutputCase{"PngToPng", "in.png", "", "out.png", "sRGB", "sRGB", TypeDesc::UINT8,
                   kEightBits},
        OutputCase{"PngToJpeg", "in.png", "", "out.jpg", "sRGB", "sRGB", TypeDesc::UINT8, kJpeg,
                   true},
        OutputCase{"PngToTiff", "in.png", "", "out.tif", "sRGB", "sRGB", TypeDesc::UINT8,
                   kEightBits},
        OutputCase{"PngToExr", "in.png", "", "out.exr", "linear", "linear", TypeDesc::HALF,
                   kEightBits},
        OutputCase{"PngToFloatTiff", "in.png", "--depth float", "out.tif", "", "linear",
                   TypeDesc::FLOAT, kEightBits},
        OutputCase{"PngToFloatExr", "in.png", "--depth float", "out.exr", "linear", "linear",
                   TypeDesc::FLOAT, kEightBits},
        OutputCase{"SixteenBitPngToExr", "in16.png", "", "out.exr", "linear", "linear",
                   TypeDesc::HALF, kHalf},
        OutputCase{"SixteenBitPngToPng", "in16.png", "", "out.png", "sRGB", "sRGB",
                   TypeDesc::UINT16, kSixteenBits},
        OutputCase{"ExrToPng", "half.exr", "", "out.png", "sRGB", "sRGB", TypeDesc::UINT16, kHalf},
        OutputCase{"ExrToJpeg", "half.exr", "", "out.jpg", "sRGB", "sRGB", TypeDesc::UINT8, kJpeg,
                   true},
        OutputCase{"ExrToTiff", "half.exr", "", "out.tif", "", "linear", TypeDesc::FLOAT, kHalf},
        OutputCase{"ExrToSixteenBitTiff", "half.exr", "--depth 16", "out.tif", "sRGB", "sRGB",
                   TypeDesc::UINT16, kHalf},
        OutputCase{"ExrToExr", "half.exr", "", "out.exr", "linear", "linear", TypeDesc::HALF,
                   kHalf},
        OutputCase{"FloatExrStaysFloat", "in.exr", "", "out.exr", "linear", "linear",
                   TypeDesc::FLOAT, 1e-6},
        OutputCase{"WorkingSpaceComesBackToTheFileType", "in.png",
                   "--working-space linear --depth 16", "out.png", "sRGB", "sRGB", TypeDesc::UINT16,
                   kEightBits},
        OutputCase{"OutputSpaceAsAsked", "half.exr", "--output-space Rec709", "out.exr", "Rec709",
                   "Rec709", TypeDesc::HALF, kHalf},
        OutputCase{"InputSpaceOverridesTheTag", "half.exr",
                   "--input-space linear --output-space sRGB", "out.exr", "sRGB", "sRGB",
                   TypeDesc::HALF, kHalf}),
    [](const auto& test) { return std::string(test.param.name); });

// Working in sRGB on a linear file is converting it to sRGB and rendering
// that, shaped by the file as it is stored, into the EXR's linear.
TEST_F(CliTest, WorkingSpaceEqualsConvertingAroundTheRender) {
  std::vector<double> card = HdrCard();
  for (std::size_t i = 0; i < card.size(); ++i) {  // a lit, displaced, opaque scene
    // Alpha, each fourth value, is left at 1. The colours are scaled by 0.3, so the brightest 4.0
    // becomes 1.2, and the negative ones are raised to 0.
    if (i % 4 != 3) card[i] = std::clamp(card[i] * 0.3, 0.0, 1.2);
  }
  WriteRaw(Path("in.exr"), 8, 6, 4, TypeDesc::FLOAT, card);
  // No drop layer is named, so the file shapes its own surface, and it must do so with its stored
  // linear values although the render works in sRGB.
  const RunResult worked = Voxamere("render " + Path("in.exr") + " -o " + Path("worked.exr") +
                                    " --working-space sRGB --quiet");
  ASSERT_EQ(worked.status, 0) << worked.err;

  OIIO::ImageBuf linear(Path("in.exr"));
  ASSERT_TRUE(OIIO::ImageBufAlgo::colorconvert(linear, linear, "linear", "sRGB"));
  ASSERT_TRUE(linear.write(Path("srgb.exr")));
  // The same steps by hand. The file converted beforehand is an EXR, which would be taken as
  // linear, so its space has to be stated; the drop layer is the unconverted original, which keeps
  // the surface the same as in the first run.
  const RunResult by_hand = Voxamere("render " + Path("srgb.exr") + " -o " + Path("rendered.exr") +
                                     " --input-space sRGB --drop " + Path("in.exr") + " --quiet");
  ASSERT_EQ(by_hand.status, 0) << by_hand.err;
  const std::vector<double> want = ReadRaw(Path("rendered.exr")).values;

  const RawImage out = ReadRaw(Path("worked.exr"));
  ASSERT_EQ(out.channels, 4);
  ASSERT_EQ(out.values.size(), want.size());
  int lit = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The tolerance grows with the value, 1e-5 for values near 0 and 2e-5 at 1, because the two
    // paths round their float conversions at different places.
    ASSERT_NEAR(out.values[i], want[i], 1e-5 * (1.0 + std::fabs(want[i]))) << i;
    lit += std::fabs(out.values[i] - card[i]) > 1e-3 ? 1 : 0;
  }
  EXPECT_GT(lit, 0) << "the render changed nothing";
}

// A checkerboard of black and white seen through a dome whose lower half is
// cut away: a surface with soft edges that refracts sharp ones.
void WriteSoftEdgedScene(const std::string& dir, TypeDesc input_type) {
  constexpr int kWidth = 48;
  constexpr int kHeight = 32;
  std::vector<double> card;
  std::vector<double> dome;
  const double full = input_type == TypeDesc::UINT8 ? 255.0 : 1.0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double v = ((x / 8 + y / 8) % 2 == 0 ? 1.0 : 0.0) * full;
      card.insert(card.end(), {v, v, v});
      // The distance from the centre, measured in units of half the height, 16 pixels. Eight
      // pixels to the side gives r = 0.5 and a height of 1 - 0.25 = 0.75, stored as 191. With
      // cut_away=50 the liquid ends near r = 0.7, about 11 pixels out.
      const double r = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0) / (kHeight / 2.0);
      dome.push_back(std::floor(std::clamp(1.0 - r * r, 0.0, 1.0) * 255.0 + 0.5));
    }
  }
  // The name of the card depends on the type, so a caller has to ask for card.png after UINT8 and
  // for card.exr otherwise.
  const std::string input = input_type == TypeDesc::UINT8 ? "/card.png" : "/card.exr";
  WriteRaw(dir + input, kWidth, kHeight, 3, input_type, card);
  WriteRaw(dir + "/dome.png", kWidth, kHeight, 1, TypeDesc::UINT8, dome);
}

// The drop layer is data: no colour option changes the surface it shapes,
// so the output's alpha and where each pixel refracts from (the unlit
// render's pure black and white) stay exactly as without them; only
// --drop-space converts it.
TEST_F(CliTest, ColourOptionsLeaveTheSurfaceAlone) {
  WriteSoftEdgedScene(Path(""), TypeDesc::UINT8);
  const std::string unlit =
      " --set ambient=100 --set diffuse=0 --set specular=0 --set softness=2"
      " --set cut_away=50 --depth float --quiet";
  // Each call overwrites out.exr and reads it at once, so only the returned values may be kept.
  // With own_surface the dome is the input and no drop layer is named, which tests the case where
  // one file is both picture and surface.
  const auto render = [&](const std::string& options, bool own_surface) {
    const std::string drop = own_surface ? "" : " --drop " + Path("dome.png");
    const RunResult run = Voxamere("render " + Path(own_surface ? "dome.png" : "card.png") + drop +
                                   " -o " + Path("out.exr") + unlit + " " + options);
    EXPECT_EQ(run.status, 0) << options << ": " << run.err;
    return ReadRaw(Path("out.exr"));
  };
  for (const bool own_surface : {false, true}) {
    const RawImage plain = render("", own_surface);
    ASSERT_EQ(plain.channels, 4);
    for (const char* options :
         {"--working-space linear", "--working-space sRGB", "--input-space linear",
          "--output-space sRGB", "--working-space Rec709 --output-space linear",
          "--input-space Rec709 --working-space linear"}) {
      SCOPED_TRACE(std::string(options) + (own_surface ? ", the input its own drop layer" : ""));
      const RawImage other = render(options, own_surface);
      ASSERT_EQ(other.values.size(), plain.values.size());
      int pure = 0;
      for (std::size_t i = 0; i < plain.values.size(); i += 4) {
        ASSERT_EQ(other.values[i + 3], plain.values[i + 3]) << "alpha of pixel " << i / 4;
        const double alpha = plain.values[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
          const double v = plain.values[i + c];
          // Only pixels that show pure black or pure white are compared, that is 0 or exactly
          // alpha in premultiplied colour. Those two stay what they are in the conversions used
          // here, so a change would mean that the pixel was refracted from another place. Mixed
          // greys may change, and the dome as its own input is not black and white, so there only
          // alpha counts.
          if (own_surface || alpha == 0 || (v != 0 && v != alpha)) continue;
          ++pure;
          ASSERT_NEAR(other.values[i + c], v, 1e-5) << "pixel " << i / 4 << " channel " << c;
        }
      }
      if (!own_surface) {
        // Makes sure that the comparison above really looked at a good number of values and did
        // not skip them all.
        EXPECT_GT(pure, 300);
      }
    }
  }
  const RawImage plain = render("", false);
  const RawImage converted = render("--drop-space linear", false);
  double plain_alpha = 0;
  double converted_alpha = 0;
  for (std::size_t i = 3; i < plain.values.size(); i += 4) {
    plain_alpha += plain.values[i];
    converted_alpha += converted.values[i];
  }
  // Taking the stored heights as sRGB and making them linear lowers the middle ones: 0.75 becomes
  // about 0.52. Less of the dome then rises above the cut at 50%, and the total alpha drops.
  EXPECT_LT(converted_alpha, plain_alpha * 0.9) << "--drop-space darkens the heights on purpose";
}

// Converting a soft-edged render, whose lit colour exceeds its alpha at the
// edges, creates no values beyond those of its premultiplied light.
TEST_F(CliTest, ConversionCreatesNoLightThePictureDoesNotHold) {
  WriteSoftEdgedScene(Path(""), TypeDesc::HALF);
  const std::string scene = "render " + Path("card.exr") + " --drop " + Path("dome.png") +
                            " --set cut_away=50 --set softness=2 --working-space sRGB --quiet -o ";
  // Leaves the result in the working space, so that the lit colours can be seen before the
  // conversion; the second run differs only in its output space.
  const RunResult as_rendered = Voxamere(scene + Path("srgb.exr") + " --output-space sRGB");
  ASSERT_EQ(as_rendered.status, 0) << as_rendered.err;
  const RunResult converted = Voxamere(scene + Path("linear.exr"));
  ASSERT_EQ(converted.status, 0) << converted.err;

  OIIO::ImageBuf direct(Path("srgb.exr"));
  // The last argument turns off dividing by alpha, so this converts the premultiplied light as it
  // stands. Its largest value per channel is the limit for the program's own conversion.
  ASSERT_TRUE(OIIO::ImageBufAlgo::colorconvert(direct, direct, "sRGB", "linear", false));
  const OIIO::ImageBufAlgo::PixelStats bound = OIIO::ImageBufAlgo::computePixelStats(direct);
  const RawImage out = ReadRaw(Path("linear.exr"));
  const RawImage lit = ReadRaw(Path("srgb.exr"));
  ASSERT_EQ(lit.values.size(), out.values.size());
  int soft_and_lit = 0;
  for (std::size_t i = 0; i < out.values.size(); i += 4) {
    const double alpha = lit.values[i + 3];
    // Counts pixels at the soft edge whose light exceeds their alpha, the ones at risk. Dividing
    // first would turn a colour of 0.5 at alpha 0.1 into 5, about 43 in linear light and 4.3 after
    // multiplying back, where converting 0.5 directly gives about 0.21.
    soft_and_lit += alpha > 0 && alpha < 0.2 && lit.values[i] > alpha ? 1 : 0;
    for (std::size_t c = 0; c < 3; ++c) {
      ASSERT_LE(out.values[i + c], static_cast<double>(bound.max[c]) * 1.001 + 1e-3)
          << "pixel " << i / 4 << " channel " << c << ", alpha " << out.values[i + 3];
    }
  }
  EXPECT_GT(soft_and_lit, 0) << "no soft edge is lit beyond its alpha";
}

// NaN and infinities in a file render to exit 0; the sanitizer builds run this too.
TEST_F(CliTest, NanAndInfinityInAFileRender) {
  std::vector<double> card = HdrCard();
  // The three values land in colour channels of different pixels: green of pixel 1, blue of pixel
  // 4 and green of pixel 8. No drop layer is given, so they also reach the surface that the file
  // shapes.
  card[5] = std::nan("");
  card[18] = HUGE_VAL;
  card[33] = -HUGE_VAL;
  WriteRaw(Path("in.exr"), 8, 6, 4, TypeDesc::FLOAT, card);
  for (const char* quality : {"normal", "high"}) {
    const RunResult run = Voxamere("render " + Path("in.exr") + " -o " + Path("out.exr") +
                                   " --quality " + quality + " --quiet");
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

// Only a render loads the image libraries: the program alone answers every
// other command, and a render without its module fails in one line.
TEST_F(CliTest, CommandsButRenderNeedNoImageModule) {
  // Installed as make install lays it out, with lib/voxamere left out.
  fs::create_directory(Path("bin"));
  const std::string alone = Path("bin/voxamere");
  fs::copy_file(VOXAMERE_BIN, alone);
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const auto run = [&](const std::string& args) {
    // Runs the copied program instead of the one the fixture uses. Each run truncates the error
    // file, so it holds the messages of the latest run only.
    const std::string command = "'" + alone + "' " + args + " >/dev/null 2>'" + Path("err") + "'";
    const int raw = std::system(command.c_str());
    // A program ended by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  for (const char* args : {"--version", "params", "about", "frames 1-4 --chunk 2", "--help"}) {
    EXPECT_EQ(run(args), 0) << args << ": " << Slurp(Path("err"));
  }
  EXPECT_EQ(run("render " + Path("in.png") + " -o " + Path("out.png")), 1);
  const std::vector<std::string> lines = Lines(Slurp(Path("err")));
  ASSERT_EQ(lines.size(), 1u);
  // The module is looked for relative to the program's own location, so the copy in bin does not
  // find the module of the original binary. What follows the colon is the loader's own reason and
  // is not compared.
  EXPECT_EQ(lines[0].rfind("voxamere: cannot load the renderer's module " +
                               Path("bin/../lib/voxamere/voxamere-render.so: "),
                           0),
            0u)
      << lines[0];
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

TEST_F(CliTest, ParamsListsEveryKeyWithItsDecodedName) {
  const std::string out = Path("params.txt");
  const std::string command = std::string("'") + VOXAMERE_BIN + "' params > '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = Slurp(out);
  for (const vox::ParamSpec& entry : vox::kParamTable) {
    // Rows without a key cannot be set from the command line, so the listing is not expected to
    // show them.
    if (entry.key == nullptr) continue;
    // The key opens its line and the decoded name closes it; between them the
    // columns say whether it can be animated.
    const std::size_t key = text.find(std::string("  ") + entry.key + " ");
    ASSERT_NE(key, std::string::npos) << entry.key;
    const std::string line = text.substr(key, text.find('\n', key) - key);
    EXPECT_TRUE(line.ends_with(std::string("  ") + entry.name_utf8)) << line;
    // A parameter counts as fixed if its flag forbids change over time, and a layer does so
    // whatever its flags say.
    const bool animatable =
        (entry.flags & PF_ParamFlag_CANNOT_TIME_VARY) == 0 && entry.type != PF_Param_LAYER;
    EXPECT_NE(line.find(animatable ? " animatable " : " fixed "), std::string::npos) << line;
  }
  EXPECT_NE(text.find("valid 0.001 to 0.5, slider 0.001 to 0.25, default 0.025"),
            std::string::npos);
}

TEST_F(CliTest, ParamsExactGivesEveryStoredDecimal) {
  const std::string out = Path("params.txt");
  const std::string command = std::string("'") + VOXAMERE_BIN + "' params --exact > '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Roughness is stored in steps of 1/65536, so its round figures are not exact: 65/65536 is
  // 0.0009918212890625 and 1638/65536 is 0.024993896484375. Without --exact the same values are
  // shown as 0.001 and 0.025.
  EXPECT_NE(Slurp(out).find("valid 0.0009918212890625 to 0.5, slider 0.0009918212890625 to 0.25, "
                            "default 0.024993896484375"),
            std::string::npos);
}

TEST_F(CliTest, AboutPrintsTheDecodedTextLineByLine) {
  const std::string out = Path("about.txt");
  const std::string command = std::string("'") + VOXAMERE_BIN + "' about > '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = Slurp(out);
  // The module separates its lines with carriage returns, as kAboutFormat shows; the program has
  // to turn them into newlines.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // The module's own platform label is the host's; the program names this machine.
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_NE(
      text.find(std::string("QZ Voxamere, v1.7  (") + names.sysname + " " + names.machine + ")\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("Wintel"), std::string::npos) << text;
  // The two newlines are the empty line that Join puts between the maker's line and the
  // description, and the description must arrive as UTF-8, not as the GBK bytes held in the
  // module.
  EXPECT_NE(text.find("\n\n根据所选择图层在定义的液态面上扭曲图像。"), std::string::npos) << text;
}

// A whole command line; '@' stands for the test's directory.
struct CommandLineCase {
  const char* args;
  int status;
  const char* message;
};
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.args;
}

class CommandLineTest : public CliTest, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, OneLineThatSaysWhatIsWrong) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  fs::create_directory(Path("outdir"));
  std::string args = GetParam().args;
  // Each mark is replaced by the test's directory and a slash, so "@in.png" becomes the full path
  // of in.png.
  for (std::size_t at = args.find('@'); at != std::string::npos; at = args.find('@', at)) {
    args.replace(at, 1, dir_ + "/");
  }
  const RunResult run = Voxamere(args);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The same slip gets different advice by place: -V alone points to --version, but after render it
// points to -v. A parameter used as an option is rewritten with --set, and the dash in cut-away
// becomes an underscore. "softness=8 deg" is first joined to 8deg and then refused by the value
// check. An output that is a directory counts as file trouble and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CommandLineTest,
    testing::Values(CommandLineCase{"rendr @in.png -o @out.png", 2, "did you mean 'render'?"},
                    CommandLineCase{"--verison", 2, "did you mean '--version'?"},
                    CommandLineCase{"render @in.png -o @outdir", 1,
                                    "it is a directory; give a file name such as"},
                    CommandLineCase{"render @in.png -o @outdir/", 1, "it is a directory"},
                    CommandLineCase{"-V", 2, "did you mean '--version'?"},
                    CommandLineCase{"render @in.png -o @out.png -V", 2, "did you mean '-v'?"},
                    CommandLineCase{"render @in.png -o @out.png --softness 8", 2,
                                    "parameters are set with --set: '--set softness=8'"},
                    CommandLineCase{"render @in.png -o @out.png --cut-away=40", 2,
                                    "'--set cut_away=40'"},
                    CommandLineCase{"frames", 2, "(see voxamere frames --help)"},
                    CommandLineCase{"render @in.png -o @out.png --set softness=8 deg", 2,
                                    "softness: '8deg' is not a number of px"},
                    CommandLineCase{"render @in.png -o @out.png --threads 1e3", 2,
                                    "--threads: '1e3' is not a whole number"},
                    CommandLineCase{"render @in.png -o @out.png --working-space nowhere", 2,
                                    "linear, sRGB, Rec709 (see"}));

// Values in every unit params shows mean what params says: 25%,25% is the
// default position at any size, `8 px` split by the shell is 8px, and a
// fraction on a percent parameter renders as written with one notice.
TEST_F(CliTest, ValuesMeanWhatParamsShows) {
  std::vector<double> input;
  std::vector<double> drop;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      for (int c = 0; c < 3; ++c) input.push_back((x * 5 + y * 7 + c * 60) % 256);
      const double bump = 255.0 - 0.2 * ((x - 20) * (x - 20) + (y - 15) * (y - 15));
      for (int c = 0; c < 3; ++c) drop.push_back(std::max(0.0, bump));
    }
  }
  WriteRaw(Path("in.png"), 40, 30, 3, TypeDesc::UINT8, input);
  WriteRaw(Path("drop.png"), 40, 30, 3, TypeDesc::UINT8, drop);
  const std::string scene = Path("in.png") + " --drop " + Path("drop.png") +
                            " --set softness=2 --set light_type=point --set light_height=10 -q";
  // Returns the run so that a caller can look at the notices too; most calls only need the file it
  // writes.
  const auto render = [&](const std::string& out, const std::string& extra) {
    const RunResult run = Voxamere("render " + scene + " -o " + Path(out) + " " + extra);
    EXPECT_EQ(run.status, 0) << extra << ": " << run.err;
    return run;
  };
  // The default position has to shrink with the picture, so the two files must also agree when the
  // render is reduced, even by different factors across and down.
  for (const std::string downsample : {"", "--downsample 2", "--downsample 3,2"}) {
    render("default.png", downsample);
    render("quarter.png", downsample + " --set light_position=25%,25%");
    EXPECT_EQ(Slurp(Path("quarter.png")), Slurp(Path("default.png"))) << downsample;
  }
  render("half.png", "--set light_position=50%,50%");
  // Half of 40 x 30 is (20, 15), so the percentages and the pixels name the same point. The
  // comparison with the default picture afterwards shows that the position matters in this scene
  // at all.
  render("pixels.png", "--set light_position=20,15");
  EXPECT_EQ(Slurp(Path("half.png")), Slurp(Path("pixels.png")));
  EXPECT_NE(Slurp(Path("half.png")), Slurp(Path("default.png")));

  const RunResult split = Voxamere("render " + scene + " -o " + Path("split.png") +
                                   " --set light_direction=30 deg --set ambient=60 %");
  EXPECT_EQ(split.status, 0) << split.err;
  // No message at all: the split units are accepted silently, because with a unit the values leave
  // no doubt about what was meant.
  EXPECT_EQ(split.err, "");
  render("written.png", "--set light_direction=30deg --set ambient=60%");
  EXPECT_EQ(Slurp(Path("split.png")), Slurp(Path("written.png")));

  const RunResult fraction = render("fraction.png", "--set ambient=0.5");
  // The notice appears although -q is given, and the value is still taken as written, as half a
  // percent and not as fifty. With the percent sign written out, the picture is the same.
  EXPECT_EQ(fraction.err,
            "voxamere: ambient=0.5 is taken as 0.5%; write 50 for 50% (0.5% keeps it without "
            "this notice)\n");
  render("percent.png", "--set ambient=0.5%");
  EXPECT_EQ(Slurp(Path("fraction.png")), Slurp(Path("percent.png")));
}

// What params and the README say of the drop layer's values: the height is
// the premultiplied channel less cut_away/100 + 0.0001, and below 0 there is
// no liquid.
struct DropValueCase {
  const char* name;
  std::vector<double> rgba;  // one 8-bit pixel, repeated, colour not premultiplied
  const char* settings;
  bool liquid;  // everywhere, else nowhere
};
void PrintTo(const DropValueCase& c, std::ostream* os) {
  *os << c.name << " " << c.settings;
}

class DropValueTest : public CliTest, public testing::WithParamInterface<DropValueCase> {};

TEST_P(DropValueTest, LiquidWhereTheHeightIsAboveTheCut) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  std::vector<double> drop;
  for (int i = 0; i < 8 * 6; ++i)
    drop.insert(drop.end(), GetParam().rgba.begin(), GetParam().rgba.end());
  // Stored as a PNG stores colour: not premultiplied.
  WriteRaw(Path("drop.png"), 8, 6, 4, TypeDesc::UINT8, drop, true);
  // The drop layer has one colour all over, so its height is the same at each pixel and the liquid
  // covers either the whole picture or none of it; softness has no edge to blur.
  const RunResult run = Voxamere("render " + Path("in.png") + " --drop " + Path("drop.png") +
                                 " -q -o " + Path("out.png") + " " + GetParam().settings);
  ASSERT_EQ(run.status, 0) << run.err;
  const RawImage out = ReadRaw(Path("out.png"));
  ASSERT_EQ(out.channels, 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Alpha stands for the liquid here: opaque where there is some, zero where there is none.
      ASSERT_EQ(out.at(x, y, 3), GetParam().liquid ? 255 : 0) << x << "," << y;
    }
  }
}

// Grey 51 is exactly 0.2, and 0.2 - 0.2 - 0.0001 falls just below 0; grey 52 is 0.2039 and leaves
// 0.0038. At half alpha 51 counts as about 0.1, below the cut at 15% but above that at 0. White
// under a cut of 99 still leaves 0.0099. Black has alpha 1, so it is liquid once the property is
// alpha.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropValueTest,
    testing::Values(
        DropValueCase{"black", {0, 0, 0, 255}, "--set cut_away=0", false},
        DropValueCase{"black", {0, 0, 0, 255}, "--set cut_away=0 --set property=alpha", true},
        DropValueCase{"grey20", {51, 51, 51, 255}, "--set cut_away=0", true},
        DropValueCase{"grey20", {51, 51, 51, 255}, "", false},  // the default cut, 25
        DropValueCase{"grey20", {51, 51, 51, 255}, "--set cut_away=20", false},  // less 0.0001
        DropValueCase{"grey20+", {52, 52, 52, 255}, "--set cut_away=20", true},
        // The colour arrives premultiplied: under half alpha 20% grey is 10%.
        DropValueCase{"grey20", {51, 51, 51, 255}, "--set cut_away=15", true},
        DropValueCase{"grey20 half alpha", {51, 51, 51, 128}, "--set cut_away=15", false},
        DropValueCase{"grey20 half alpha", {51, 51, 51, 128}, "--set cut_away=0", true},
        DropValueCase{"grey20 no alpha", {51, 51, 51, 0}, "--set cut_away=0", false},
        DropValueCase{"white", {255, 255, 255, 255}, "--set cut_away=99", true}));

// Bare, the program says what it does and how to use it.
TEST_F(CliTest, BareProgramPrintsTheHelp) {
  const std::string out = Path("help.txt");
  const std::string command = std::string("'") + VOXAMERE_BIN + "' > '" + out + "'";
  // The help goes to standard output and the status is 0, so running the program without arguments
  // is not treated as a mistake.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_NE(Slurp(out).find("render"), std::string::npos) << Slurp(out);
  EXPECT_NE(Slurp(out).find("Usage"), std::string::npos) << Slurp(out);
}

// Off a terminal a still logs one line, its file and its stages' times;
// counts agree in number.
TEST_F(CliTest, AStillLogsOneLineOffATerminal) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const RunResult still = Voxamere("render " + Path("in.png") + " -o " + Path("out.png"));
  ASSERT_EQ(still.status, 0) << still.err;
  // regex_match has to cover the whole text and the dot does not match a newline, so a second line
  // of output would make this fail.
  EXPECT_TRUE(std::regex_match(
      still.err, std::regex(".*out\\.png, read [0-9]+\\.[0-9]{2} s, render [0-9]+\\.[0-9]{2} s, "
                            "write [0-9]+\\.[0-9]{2} s\n")))
      << still.err;
  const RunResult one = Voxamere("render " + Path("in.png") + " --frames 3 -o " + Path("f.#.png"));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.err.find("1 frame: 1 rendered"), std::string::npos) << one.err;
}

// A frame's line gives its own stage times, not the time from its read to its
// file while other frames were in flight: renders run one after another, so
// theirs add up to no more than the run's.
TEST_F(CliTest, FrameLinesGiveEachFramesOwnTimes) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const RunResult run = Voxamere("render " + Path("in.png") + " --frames 1-6 -o " +
                                 Path("t.#.png") + " --set softness=0@1f,9@6f");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> log = Lines(run.err);
  ASSERT_EQ(log.size(), 7u) << run.err;
  const std::regex frame_line(
      "frame [1-6]: .*t\\.[1-6]\\.png, read ([0-9.]+) s, render ([0-9.]+) s, "
      "write ([0-9.]+) s");
  // Sums the second captured time of each line. Printed to hundredths, each of the six is off by
  // at most 0.005 and the run's total by as much again, 0.035 together. Times that included
  // waiting for other frames would overlap, and their sum would soon exceed the total.
  double renders = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(log[i], match, frame_line)) << log[i];
    renders += std::stod(match[2]);
  }
  std::smatch summary;
  ASSERT_TRUE(std::regex_match(
      log[6], summary, std::regex("6 frames: 6 rendered, 0 skipped, 0 failed, ([0-9.]+) s")))
      << log[6];
  // Each time is rounded to a hundredth.
  EXPECT_LE(renders, std::stod(summary[1]) + 0.035) << run.err;
}

// The output is the same to the byte whatever the number of threads, so the
// pool's, the host loop's and the colour conversions' splits of the work
// change nothing.
TEST_F(CliTest, EveryThreadCountGivesTheSameBytes) {
  std::vector<double> input;
  std::vector<double> drop;
  // 53 and 37 are primes, so none of the thread counts from 2 up divides the rows or columns
  // evenly and the pieces of work have unequal sizes.
  for (int y = 0; y < 37; ++y) {
    for (int x = 0; x < 53; ++x) {
      input.insert(input.end(), {x * 4.0, y * 6.0, ((x / 4 + y / 4) % 2) * 255.0});
      drop.insert(drop.end(), 3, static_cast<double>((x * x + 3 * y * y) % 256));
    }
  }
  WriteRaw(Path("in.png"), 53, 37, 3, TypeDesc::UINT8, input);
  WriteRaw(Path("drop.png"), 53, 37, 3, TypeDesc::UINT8, drop);
  const std::string shading = " --set softness=7.5 --set light_type=point --quality high --quiet";
  // The input converted into a working space while it shapes its own
  // surface as read, and the result converted back.
  for (const std::string& layers :
       {" --drop " + Path("drop.png"), std::string(" --working-space linear --depth 16")}) {
    SCOPED_TRACE(layers);
    const std::string common = layers + shading;
    ASSERT_EQ(
        Voxamere("render " + Path("in.png") + " -o " + Path("t1.png") + " --threads 1" + common)
            .status,
        0);
    // One thread gives the reference; it must not be empty, since otherwise missing files could
    // compare as equal.
    const std::string reference = Slurp(Path("t1.png"));
    ASSERT_FALSE(reference.empty());
    for (const char* threads : {"2", "3", "5", "16", "0"}) {
      const std::string out = Path(std::string("t") + threads + ".png");
      const RunResult run =
          Voxamere("render " + Path("in.png") + " -o " + out + " --threads " + threads + common);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(Slurp(out), reference) << threads << " threads";
    }
  }
}

// An input converted into a working space shapes its surface as read, like the
// same file named as the drop layer: for a single frame, whose copy as read
// goes as soon as the heights are taken, for a sequence of inputs, and for a
// still under several frames, which keeps its copy for them all.
TEST_F(CliTest, InputInAWorkingSpaceShapesItsSurfaceAsRead) {
  std::vector<double> input;
  for (int y = 0; y < 29; ++y) {
    for (int x = 0; x < 41; ++x) {
      input.insert(input.end(), {x * 6.0, y * 8.0, ((x / 3 + y / 5) % 2) * 255.0});
    }
  }
  WriteRaw(Path("in.png"), 41, 29, 3, TypeDesc::UINT8, input);
  for (const char* name : {"seq.1.png", "seq.2.png", "seq.3.png"}) {
    std::filesystem::copy_file(Path("in.png"), Path(name));
  }
  const std::string common =
      " --working-space linear --set cut_away=20 --set softness=3@1f,9@3f --quiet";
  struct Case {
    std::string input;   // also named as the drop layer
    std::string frames;  // empty: a single frame
  };
  const Case cases[] = {
      {"in.png", ""}, {"seq.#.png", " --frames 1-3"}, {"in.png", " --frames 1-3"}};
  // Each case is rendered twice, first with the input as its own surface and then with the same
  // file named by --drop. The two must give the same bytes, which would not hold if the surface
  // were taken from the converted copy.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + c.frames);
    const bool single = c.frames.empty();
    const std::string render = "render " + Path(c.input) + c.frames + common + " -o ";
    RunResult run = Voxamere(render + Path(single ? "own.png" : "own.#.png"));
    ASSERT_EQ(run.status, 0) << run.err;
    run =
        Voxamere(render + Path(single ? "named.png" : "named.#.png") + " --drop " + Path(c.input));
    ASSERT_EQ(run.status, 0) << run.err;
    // The suffix between name and extension: none for a single frame, giving own.png, and the
    // frame number for a sequence, giving own.1.png and so on.
    for (const std::string& frame :
         single ? std::vector<std::string>{""} : std::vector<std::string>{".1", ".2", ".3"}) {
      const std::string own = Slurp(Path("own" + frame + ".png"));
      ASSERT_FALSE(own.empty()) << frame;
      EXPECT_EQ(own, Slurp(Path("named" + frame + ".png"))) << frame;
    }
  }
}

// -n refuses before anything is rendered, so an existing frame keeps its bytes
// and no other frame is written.
TEST_F(CliTest, NoOverwriteKeepsExistingOutputsAndRendersNothing) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  {
    // The inner block closes the stream, and so writes its text out, before the program looks at
    // the file.
    std::ofstream existing(Path("seq.0001.png"));
    existing << "keep me";
  }
  const RunResult run = Voxamere("render " + Path("in.png") + " --frames 0-2 -o " +
                                 Path("seq.####.png") + " -n --quiet");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("seq.0001.png exists and -n/--no-overwrite keeps it"), std::string::npos)
      << run.err;
  EXPECT_EQ(Slurp(Path("seq.0001.png")), "keep me");
  // Frame 0 comes before the existing frame 1 and could have been rendered, so its absence shows
  // that the check covers all the outputs before the first render.
  EXPECT_FALSE(fs::exists(Path("seq.0000.png")));
  // With --skip-existing too, every existing output is skipped, even one that is
  // not a whole image, and the others are rendered.
  const RunResult skipping = Voxamere("render " + Path("in.png") + " --frames 0-2 -o " +
                                      Path("seq.####.png") + " -n --skip-existing --quiet");
  EXPECT_EQ(skipping.status, 0) << skipping.err;
  EXPECT_EQ(Slurp(Path("seq.0001.png")), "keep me");
  EXPECT_EQ(ReadRaw(Path("seq.0002.png")).width, 8);
  // Without -n the file is replaced, as oiiotool does.
  ASSERT_EQ(
      Voxamere("render " + Path("in.png") + " -o " + Path("seq.0001.png") + " --quiet").status, 0);
  EXPECT_NE(Slurp(Path("seq.0001.png")), "keep me");
}

// A locked output (chmod -w) is kept, as cp keeps it: refused in one line
// before anything renders, for a still and for any frame of a sequence; with
// --skip-existing only a frame that needs rendering is refused.
TEST_F(CliTest, ReadOnlyOutputsAreRefusedBeforeRendering) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  for (const char* name : {"ro.png", "seq.0001.png"}) {
    std::ofstream(Path(name)) << "approved";
    fs::permissions(Path(name),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const RunResult still = Voxamere("render " + Path("in.png") + " -o " + Path("ro.png"));
  EXPECT_EQ(still.status, 1);
  EXPECT_EQ(still.err, "voxamere: " + Path("ro.png") + " is read-only; not replaced\n");
  EXPECT_EQ(Slurp(Path("ro.png")), "approved");

  const RunResult sequence = Voxamere("render " + Path("in.png") + " --frames 0-2 -o " +
                                      Path("seq.####.png") + " --quiet");
  EXPECT_EQ(sequence.status, 1);
  EXPECT_NE(sequence.err.find("seq.0001.png is read-only; not replaced"), std::string::npos)
      << sequence.err;
  EXPECT_EQ(Slurp(Path("seq.0001.png")), "approved");
  EXPECT_FALSE(fs::exists(Path("seq.0000.png"))) << "rendered before refusing";

  // Frame 1 holds text and not an image, so it is not skipped as finished but would have to be
  // rendered, and is refused. With --keep-going that costs only this frame: frame 2 is still
  // written, and the status stays 1.
  const RunResult skipping =
      Voxamere("render " + Path("in.png") + " --frames 0-2 -o " + Path("seq.####.png") +
               " --skip-existing --keep-going --quiet");
  EXPECT_EQ(skipping.status, 1);
  EXPECT_NE(skipping.err.find("seq.0001.png is read-only; not replaced"), std::string::npos)
      << skipping.err;
  EXPECT_EQ(Slurp(Path("seq.0001.png")), "approved");
  EXPECT_TRUE(fs::exists(Path("seq.0002.png")));
}

// Off a terminal -v adds a line of stage times per frame to the frame log.
TEST_F(CliTest, VerboseTimesEveryFrameOffATerminal) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const RunResult still = Voxamere("render " + Path("in.png") + " -o " + Path("a.png") + " -v");
  ASSERT_EQ(still.status, 0);
  // One line is the usual log entry and the other the stage times that -v adds.
  EXPECT_EQ(std::count(still.err.begin(), still.err.end(), '\n'), 2) << still.err;
  const RunResult run =
      Voxamere("render " + Path("in.png") + " --frames 3-4 -o " + Path("v.####.png") + " -v");
  ASSERT_EQ(run.status, 0) << run.err;
  // Carriage returns would come from a progress display that redraws its line; a log file must not
  // contain them.
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  EXPECT_NE(run.err.find("frame 3: read "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" ms -> " + Path("v.0004.png") + "\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("2 frames: 2 rendered"), std::string::npos) << run.err;
}

// Ctrl-C: the frames written stay whole, the one being rendered is not
// written, and one line says which.
TEST_F(CliTest, InterruptKeepsTheFramesWrittenAndSaysWhich) {
  WriteIdentityScene("in.png", TypeDesc::UINT8, 255);
  const std::string err = Path("interrupt.err");
  // Interrupted once frame 2 is on disk: the sequence is far too long to end first.
  const std::string script = "'" VOXAMERE_BIN "' render '" + Path("in.png") +
                             "' --frames 0-99999 -o '" + Path("seq.#####.png") + "' -q 2>'" + err +
                             "' & pid=$!; " + "while [ ! -e '" + Path("seq.00002.png") +
                             "' ]; do sleep 0.01; done; kill -INT $pid; wait $pid";
  {
    std::ofstream file(Path("interrupt.sh"));
    // The script goes into a file so that its quotes need not be escaped again for std::system. A
    // shell without job control starts background commands with SIGINT ignored, so the program has
    // to install its own handler for the signal to have an effect.
    file << script << "\n";
  }
  const int raw = std::system(("sh '" + Path("interrupt.sh") + "'").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  // The script ends with wait, so its status is the program's: 130 is 128 plus 2, the number of
  // SIGINT, as shells report an interrupted command.
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  const std::string message = Slurp(err);
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_NE(message.find("voxamere: interrupted in frame "), std::string::npos) << message;
  EXPECT_NE(message.find("; kept frames 0-"), std::string::npos) << message;
  long written = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("seq.")) continue;
    // A name that begins like a frame but does not end in .png would be an unfinished file.
    ASSERT_TRUE(name.ends_with(".png")) << "left behind: " << name;
    EXPECT_EQ(ReadRaw(entry.path().string()).width, 8) << name;
    ++written;
  }
  EXPECT_GE(written, 3);
  // Rebuilds the name of the last frame from the count, which works because the frames start at 0
  // without gaps. With 12 files the last number is 11, padded by three zeros to seq.00011.png, and
  // the message must say that frame 12 was not written.
  const std::string last = "seq." + std::string(5 - std::to_string(written - 1).size(), '0') +
                           std::to_string(written - 1) + ".png";
  EXPECT_NE(message.find("kept frames 0-" + std::to_string(written - 1) + " ("), std::string::npos)
      << message;
  EXPECT_NE(message.find(last + "), frame " + std::to_string(written) + " not written"),
            std::string::npos)
      << message;
}

TEST_F(CliTest, VersionIsTheAboutTextsVersion) {
  const std::string out = Path("version.txt");
  ASSERT_EQ(std::system(("'" VOXAMERE_BIN "' --version > '" + out + "'").c_str()), 0);
  const std::string version = Slurp(out);
  ASSERT_EQ(std::system(("'" VOXAMERE_BIN "' about > '" + out + "'").c_str()), 0);
  const std::string about = Slurp(out);
  // The full number 1.7.4 comes from the product line, and the v1.7 in brackets from the effect's
  // major and minor version. The checks on the about text look for both, so changing one place
  // alone is noticed.
  EXPECT_EQ(version, "voxamere 1.7.4 (QZ Voxamere v1.7)\n");
  EXPECT_NE(about.find(" 1.7.4\n"), std::string::npos) << about;
  EXPECT_NE(about.find(", v1.7 "), std::string::npos) << about;
}

}  // namespace
