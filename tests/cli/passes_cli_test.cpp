// --pass through the built renderer: the passes go into an OpenEXR file as
// float layers beside a result that is exactly the one without them, alone with
// --pass-only, and every other request is refused in one line.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "tests/support/spawned_run.h"

namespace {

using vox::testing::ScratchDir;
using vox::testing::Slurp;

// Runs the renderer binary on the example input and drop pictures and judges it by its exit
// status, its standard error and the OpenEXR files it leaves. A test hands arguments to the
// fixture's Run, which keeps the message in err_, and gets output paths in the scratch directory
// from Path. Read then loads a file as floats, and at looks a sample up by channel name, so the
// comparisons do not depend on where a channel sits in a file.
struct Channels {
  std::vector<std::string> names;
  int width = 0;
  int height = 0;
  std::vector<float> values;  // every channel of a pixel, pixel after pixel
  float at(int pixel, const std::string& name) const {
    for (std::size_t c = 0; c < names.size(); ++c) {
      // Samples are interleaved: with the six pass layers, ST.X (index 3) of pixel 2 is value 2 *
      // 6 + 3 = 15.
      if (names[c] == name) return values[static_cast<std::size_t>(pixel) * names.size() + c];
    }
    ADD_FAILURE() << "no channel " << name;
    return 0.0f;
  }
};

Channels Read(const std::string& path) {
  Channels read;
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    // The empty result has no pixels and no names; the failure recorded above still fails the
    // test.
    return read;
  }
  const OIIO::ImageSpec& image_spec = in->spec();
  read.names = image_spec.channelnames;
  read.width = image_spec.width;
  read.height = image_spec.height;
  // The buffer needs its full size before read_image fills it. The cast comes first so that the
  // product is computed in std::size_t, not int.
  read.values.resize(static_cast<std::size_t>(image_spec.width) * image_spec.height *
                     image_spec.nchannels);
  EXPECT_TRUE(
      in->read_image(0, 0, 0, image_spec.nchannels, OIIO::TypeDesc::FLOAT, read.values.data()));
  return read;
}

class PassesCliTest : public ::testing::Test {
 protected:
  // The exit status; the standard error lands in err_.
  int Run(const std::string& arguments) {
    const vox::testing::Outcome run =
        vox::testing::Spawn(std::string("'" VOXAMERE_BIN "' render ") + EXAMPLES_DIR +
                                "/input.png --drop " + EXAMPLES_DIR + "/drop.png " + arguments,
                            dir_.path() / "err.txt");
    err_ = run.err;
    return run.status;
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  ScratchDir dir_{"voxamere-passes"};
  std::string err_;
};

TEST_F(PassesCliTest, PassesAreFloatLayersBesideTheUnchangedResult) {
  ASSERT_EQ(Run("--depth float -o " + Path("plain.exr")), 0) << err_;
  ASSERT_EQ(Run("--depth float --pass height,normals,st -o " + Path("passes.exr")), 0) << err_;
  // The passes are asked for in reverse order, yet the layers must come out in the one order
  // listed below, by character code: capitals before the h of height.
  ASSERT_EQ(Run("--depth float --pass st,normals,height --pass-only -o " + Path("only.exr")), 0)
      << err_;
  const Channels plain = Read(Path("plain.exr"));
  const Channels passes = Read(Path("passes.exr"));
  const Channels only = Read(Path("only.exr"));
  const std::vector<std::string> layers = {"N.X", "N.Y", "N.Z", "ST.X", "ST.Y", "height.H"};
  EXPECT_EQ(only.names, layers);
  // With the count fixed, the lookups by name below leave no room for an extra channel in the
  // combined file.
  ASSERT_EQ(passes.names.size(), plain.names.size() + layers.size());

  const int pixels = plain.width * plain.height;
  int surface = 0;
  for (int p = 0; p < pixels; ++p) {
    for (const std::string& name : plain.names) {
      // Exact equality, without a tolerance: asking for passes must not shift the result even by
      // rounding.
      ASSERT_EQ(passes.at(p, name), plain.at(p, name)) << name << " of pixel " << p;
    }
    for (const std::string& name : layers) {
      ASSERT_EQ(passes.at(p, name), only.at(p, name)) << name << " of pixel " << p;
    }
    // Unit normals wherever there is a surface, but for the effect's guard of
    // 0.00001 on their length; sampled positions inside the input.
    const float nx = only.at(p, "N.X");
    const float ny = only.at(p, "N.Y");
    const float nz = only.at(p, "N.Z");
    if (nx != 0.0f || ny != 0.0f || nz != 0.0f) {
      ++surface;
      EXPECT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0f, 1e-3f) << p;
    }
    EXPECT_GE(only.at(p, "ST.X"), 0.0f);
    EXPECT_LE(only.at(p, "ST.X"), 1.0f);
    EXPECT_GE(only.at(p, "ST.Y"), 0.0f);
    EXPECT_LE(only.at(p, "ST.Y"), 1.0f);
  }
  // Without this, a file of zero normals would skip the length check above at every pixel and
  // pass.
  EXPECT_GT(surface, pixels / 2);
}

struct Refusal {
  const char* arguments;
  const char* output;
  const char* says;
};

class PassRefusalTest : public PassesCliTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PassRefusalTest, ExitsWithTwoInOneLine) {
  const Refusal& refusal = GetParam();
  EXPECT_EQ(Run(std::string(refusal.arguments) + " -o " + Path(refusal.output)), 2);
  EXPECT_NE(err_.find(refusal.says), std::string::npos) << err_;
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
}

// The first two rows fail on the output's ending, the next two on a pass name, where the gap
// between two commas counts as an empty name, and the last on the missing --pass.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PassRefusalTest,
    ::testing::Values(Refusal{"--pass st", "out.png", "end the output in .exr"},
                      Refusal{"--pass height", "out.tif", "end the output in .exr"},
                      Refusal{"--pass normal", "out.exr", "did you mean 'normals'"},
                      Refusal{"--pass normals,,st", "out.exr", "unknown pass ''"},
                      Refusal{"--pass-only", "out.exr", "--pass-only needs --pass"}));

}  // namespace
