// Colour configurations and the tables they name, as the renderer opens them:
// hostile files refused in one line that names the file, without hanging or
// filling the memory, colour space names checked before a frame renders, and
// the colour library's own cause where a conversion fails.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "io/color_plan.h"
#include "io/color_spaces.h"
#include "io/file_errors.h"
#include "tests/support/spawned_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsage = 2;
constexpr int kSeconds = 30;  // far beyond a refusal; a hang is killed here
constexpr long kMemoryKb = 512 * 1024;

// A config whose space `graded` goes through the table TABLE.
constexpr char kConfig[] = R"(ocio_profile_version: 2
search_path: luts
roles:
  default: raw
  scene_linear: lin
displays:
  sRGB:
    - !<View> {name: Raw, colorspace: raw}
colorspaces:
  - !<ColorSpace>
    name: lin
  - !<ColorSpace>
    name: raw
    isdata: true
  - !<ColorSpace>
    name: graded
    from_scene_reference: !<FileTransform> {src: TABLE, interpolation: linear}
)";

constexpr char kTable[] = "Version 1\nFrom 0.0 1.0\nLength 2\nComponents 1\n{\n0.0\n0.5\n}\n";

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `megabytes` that takes no room on the disk.
void WriteSparse(const fs::path& path, int megabytes) {
  WriteFile(path, "");
  fs::resize_file(path, static_cast<std::uintmax_t>(megabytes) << 20);
}

class ColorConfigFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string ppm = "P6\n8 6\n255\n";
    for (int i = 0; i < 8 * 6; ++i) ppm += {static_cast<char>(i * 5), '\x80', '\x40'};
    WriteFile(Path("in.ppm"), ppm);
    fs::create_directory(Path("luts"));
    WriteFile(Path("luts/grade.spi1d"), kTable);
  }

  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  // cfg.ocio, its space `graded` through `table` (a name in luts/ or a path).
  void WriteConfig(const std::string& table) const {
    std::string text = kConfig;
    text.replace(text.find("TABLE"), 5, table);
    WriteFile(Path("cfg.ocio"), text);
  }

  vox::testing::Outcome Run(const std::string& args, const std::string& environment = "") const {
    return vox::testing::Spawn(environment + " '" VOXAMERE_BIN "' render '" + Path("in.ppm") +
                                   "' -o '" + Path("out.exr") + "' --quiet " + args,
                               dir_.path() / ".stderr", kSeconds);
  }

  // Refused with a usage error in one line that holds every one of `says`.
  void ExpectRefused(const vox::testing::Outcome& run,
                     std::initializer_list<std::string> says) const {
    EXPECT_EQ(run.status, kUsage) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    for (const std::string& part : says)
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("out.exr")));
  }

  vox::testing::ScratchDir dir_{"vox-colour-config"};
};

enum class Hostile { kPipe, kDirectory, kDevice, kMissing, kMalformed, kOversize };

struct HostileCase {
  const char* name;
  Hostile kind;
  bool in_table;      // the table the config names, else the config itself
  const char* cause;  // after the hostile file's path
};
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileFileTest : public ColorConfigFilesTest,
                        public testing::WithParamInterface<HostileCase> {
 protected:
  // The hostile file made where the case puts it; its path.
  std::string MakeHostile(const HostileCase& c) const {
    if (c.kind == Hostile::kDevice) return "/dev/zero";
    const std::string path = c.in_table ? Path("luts/bad.spi1d") : Path("cfg.ocio");
    switch (c.kind) {
      case Hostile::kPipe:
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case Hostile::kDirectory:
        fs::create_directory(path);
        break;
      case Hostile::kMalformed:
        WriteFile(path, c.in_table ? "Version 1\nLength two\n" : "colorspaces: [ {name: \n");
        break;
      case Hostile::kOversize:
        WriteSparse(path, c.in_table ? 180 : 17);
        break;
      case Hostile::kMissing:
      case Hostile::kDevice:
        break;
    }
    return path;
  }
};

// Every hostile file is refused before the colour library reads it, or with
// the library's own cause, naming the file: never a hang, never the memory of
// a whole device or table.
TEST_P(HostileFileTest, RefusedInOneLineNamingTheFile) {
  const HostileCase& c = GetParam();
  const std::string hostile = MakeHostile(c);
  const std::string config = c.in_table ? Path("cfg.ocio") : hostile;
  if (c.in_table) WriteConfig(c.kind == Hostile::kDevice ? hostile : "bad.spi1d");
  const vox::testing::Outcome run = Run("--ocio '" + config + "' --working-space graded");
  // What only the library's reading finds is found when the space is checked.
  const bool when_used =
      c.in_table && (c.kind == Hostile::kMissing || c.kind == Hostile::kMalformed);
  ExpectRefused(run, {when_used ? "--working-space 'graded': " : "--ocio " + config + ": ", hostile,
                      c.cause});
  if (!vox::testing::kSanitized) {
    EXPECT_LT(run.max_rss_kb, kMemoryKb);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    testing::Values(
        HostileCase{"ConfigPipe", Hostile::kPipe, false, ": a pipe, not a regular file"},
        HostileCase{"ConfigDirectory", Hostile::kDirectory, false,
                    ": a directory, not a regular file"},
        HostileCase{"ConfigDevice", Hostile::kDevice, false, ": a device, not a regular file"},
        HostileCase{"ConfigMissing", Hostile::kMissing, false, ": no such file"},
        HostileCase{"ConfigMalformed", Hostile::kMalformed, false, "Error"},
        HostileCase{"ConfigOversize", Hostile::kOversize, false,
                    ": 17 MB, larger than the 16 MB allowed"},
        HostileCase{"TablePipe", Hostile::kPipe, true, ": a pipe, not a regular file"},
        HostileCase{"TableDirectory", Hostile::kDirectory, true,
                    ": a directory, not a regular file"},
        HostileCase{"TableDevice", Hostile::kDevice, true, ": a device, not a regular file"},
        HostileCase{"TableMissing", Hostile::kMissing, true, "' could not be located"},
        HostileCase{"TableMalformed", Hostile::kMalformed, true, "' could not be loaded"},
        HostileCase{"TableOversize", Hostile::kOversize, true,
                    ": 180 MB, larger than the 64 MB allowed"}),
    [](const auto& test) { return std::string(test.param.name); });

// $OCIO is opened as --ocio is, and before any frame, also when no space is named.
TEST_F(ColorConfigFilesTest, EnvironmentConfigThatIsAPipeIsRefused) {
  ASSERT_EQ(::mkfifo(Path("cfg.ocio").c_str(), 0600), 0);
  ExpectRefused(Run("", "OCIO='" + Path("cfg.ocio") + "'"),
                {"$OCIO " + Path("cfg.ocio") + ": a pipe, not a regular file"});
}

struct NameCase {
  const char* name;
  const char* args;  // CONFIG stands for the path of cfg.ocio
  const char* says;
};
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class SpaceNameTest : public ColorConfigFilesTest, public testing::WithParamInterface<NameCase> {};

// A name that cannot be converted the way its option takes colour is a usage
// error before anything renders, listing the names that can.
TEST_P(SpaceNameTest, RefusedBeforeRendering) {
  WriteConfig("grade.spi1d");
  std::string args = GetParam().args;
  if (const auto at = args.find("CONFIG"); at != std::string::npos) {
    args.replace(at, 6, Path("cfg.ocio"));
  }
  ExpectRefused(Run(args), {GetParam().says});
}

INSTANTIATE_TEST_SUITE_P(
    Names, SpaceNameTest,
    testing::Values(
        NameCase{"Unknown", "--working-space nowhere",
                 "--working-space 'nowhere': no such colour space; there are linear, sRGB, Rec709"},
        NameCase{"BuiltInNameWithoutConversions", "--output-space rgb",
                 "--output-space 'rgb': the colour configuration converts nothing into it; "
                 "there are linear, sRGB, Rec709"},
        NameCase{"BuiltInInputWithoutConversions", "--input-space default",
                 "--input-space 'default': the colour configuration converts nothing out of it"},
        NameCase{"UnknownRole", "--drop-space compositing_log", "no such colour space"},
        NameCase{"NotInTheConfig", "--ocio CONFIG --output-space sRGB",
                 "--output-space 'sRGB': no such colour space; there are lin, raw, graded"}),
    [](const auto& test) { return std::string(test.param.name); });

std::vector<float> Pixels(const std::string& path) {
  std::vector<float> values;
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return values;
  }
  const OIIO::ImageSpec& image_spec = in->spec();
  values.resize(image_spec.image_pixels() * static_cast<std::size_t>(image_spec.nchannels));
  EXPECT_TRUE(in->read_image(0, 0, 0, image_spec.nchannels, OIIO::TypeDesc::FLOAT, values.data()));
  return values;
}

// A role stands for its space, in the built-in spaces as in a config.
TEST_F(ColorConfigFilesTest, RolesConvertAsTheirSpaces) {
  const auto render = [&](const std::string& args) {
    fs::remove(Path("out.exr"));
    const vox::testing::Outcome run = Run(args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    return Pixels(Path("out.exr"));
  };
  EXPECT_EQ(render("--output-space scene_linear"), render("--output-space linear"));

  WriteConfig("grade.spi1d");
  const std::string config = "--ocio '" + Path("cfg.ocio") + "' ";
  const std::vector<float> plain = render(config + "--input-space lin --output-space lin");
  const std::vector<float> graded =
      render(config + "--input-space scene_linear --output-space graded");
  EXPECT_EQ(graded, render(config + "--input-space lin --output-space graded"));
  // The table halves every colour; alpha, every fourth value, is kept.
  ASSERT_EQ(graded.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_NEAR(graded[i], i % 4 == 3 ? plain[i] : plain[i] / 2, 1 / 255.0) << i;
  }
}

// A conversion the up-front checks could not foresee (a file tagged with a
// space whose table is gone) fails with the library's cause, naming the table.
TEST_F(ColorConfigFilesTest, ConversionFailureNamesTheTable) {
  WriteConfig("gone.spi1d");
  const vox::io::ColorSpaces spaces(Path("cfg.ocio"));
  vox::image::HostImage image(2, 2, vox::image::Depth::k8);
  try {
    spaces.Convert(image, "lin", "graded");
    ADD_FAILURE() << "converted through a missing table";
  } catch (const vox::io::FileError& e) {
    EXPECT_NE(std::string(e.what()).find("'gone.spi1d' could not be located"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(Path("luts/gone.spi1d")), std::string::npos) << e.what();
  }
}

// A file tagged with a space the config does not know fails the frame before
// it renders, with the library's cause, and nothing is written.
TEST_F(ColorConfigFilesTest, UnknownTagFailsBeforeTheRender) {
  WriteConfig("grade.spi1d");
  vox::io::ImageFile tagged;
  tagged.pixels = vox::image::HostImage(2, 2, vox::image::Depth::kFloat);
  tagged.header.attribute("colorspace", "ACEScg");
  tagged.colour_type = OIIO::TypeDesc::HALF;
  const vox::io::ColorPlan plan({"", "", "", "", Path("cfg.ocio")});
  EXPECT_THROW(plan.CheckOutputColour(Path("out.png"), tagged, std::nullopt), vox::io::FileError);
  tagged.header.attribute("colorspace", "lin");
  EXPECT_NO_THROW(plan.CheckOutputColour(Path("out.exr"), tagged, std::nullopt))
      << "linear, an OpenEXR file's space, is the role of lin";

  OIIO::ImageSpec image_spec(4, 3, 3, OIIO::TypeDesc::HALF);
  image_spec.attribute("colorspace", "ACEScg");
  const std::vector<float> values(4 * 3 * 3, 0.25f);
  auto out = OIIO::ImageOutput::create(Path("tagged.exr"));
  ASSERT_TRUE(out && out->open(Path("tagged.exr"), image_spec));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data()));
  ASSERT_TRUE(out->close());
  const vox::testing::Outcome run =
      vox::testing::Spawn("'" VOXAMERE_BIN "' render '" + Path("tagged.exr") + "' -o '" +
                              Path("out.png") + "' --ocio '" + Path("cfg.ocio") + "'",
                          dir_.path() / ".stderr", kSeconds);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("cannot convert colour from 'ACEScg' to 'sRGB': Color space 'ACEScg'"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

}  // namespace
