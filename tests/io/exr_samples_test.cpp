// OpenEXR files nobody here made: damaged ones read or refused in one line, within a
// CPU-time limit and little memory; a deep file refused as such; a multi-part
// file rendered part by name, its other parts carried into an OpenEXR output
// as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "tests/support/scratch_dir.h"
#include "tests/support/spawned_run.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

const fs::path kSamples = EXR_SAMPLES;

using vox::testing::kSanitized;
using vox::testing::Outcome;

// The renderer, under a shell prefix such as a limit.
Outcome Render(const std::string& args, const fs::path& dir, const std::string& prefix = "") {
  // The prefix must bring its own separator, as "ulimit -t 5;" does: the quoted binary follows
  // after no more than a space, in the same shell, so a limit set there holds for the renderer.
  std::string command = prefix + " '" VOXAMERE_BIN "' render ";
  return vox::testing::Spawn(command.append(args), dir / ".stderr");
}

// Single quotes keep the shell from splitting a path at spaces or expanding anything in it. The
// path must hold no single quote of its own, which would end the quoting early.
std::string Quote(const fs::path& path) {
  std::string quoted = "'";
  return quoted.append(path.string()).append("'");
}

// Called while GoogleTest registers the suite below, before a test runs, so a directory that
// cannot be opened sets the error code and gives an empty list instead of throwing.
std::vector<std::string> DamagedSamples() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kSamples / "Damaged", error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting gives the cases the same order in each run.
  std::sort(names.begin(), names.end());
  return names;
}

class DamagedSampleTest : public testing::TestWithParam<std::string> {
 protected:
  // GoogleTest builds a new fixture per test, so out.exr of one sample cannot be mistaken for that
  // of another.
  vox::testing::ScratchDir scratch_{"vox-exr-samples"};
};

TEST_P(DamagedSampleTest, IsRefusedInOneLineWithinLimits) {
  // The decoder allocates before our checks see a header; under a sanitizer
  // that takes minutes for a few files. The release build checks them all.
  if (kSanitized) GTEST_SKIP() << "checked by the unsanitized build";
  const fs::path output = scratch_.path() / "out.exr";
  const Outcome run =
      Render(Quote(kSamples / "Damaged" / GetParam()) + " -o " + Quote(output) + " --quiet",
             scratch_.path(), "ulimit -t 5;");
  // What the library reads whole renders; the rest is refused.
  if (run.status == 0) {
    EXPECT_TRUE(fs::exists(output));
  } else {
    // A file that is refused must end in an orderly exit 1, so a crash or a run stopped by the CPU
    // limit does not count as a refusal.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // rfind with position 0 can match at the start only, so this is a "starts with" test.
    EXPECT_EQ(run.err.rfind("voxamere: cannot ", 0), 0u) << run.err;
    EXPECT_FALSE(fs::exists(output));
  }
  // Counted in kilobytes, so the bound is 1 GiB, and it holds for files that render as well as for
  // refused ones.
  EXPECT_LT(run.max_rss_kb, 1024 * 1024);
}

// Every file the directory holds: the list is the sample set's own.
INSTANTIATE_TEST_SUITE_P(Files, DamagedSampleTest, testing::ValuesIn(DamagedSamples()),
                         [](const testing::TestParamInfo<std::string>& c) {
                           // GoogleTest takes letters, digits and underscores in a case name:
                           // "a-b.exr" becomes "a_b_exr". Two samples that differ in punctuation
                           // alone would get the same name, which GoogleTest rejects.
                           std::string name = c.param;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// With no samples found the suite above would have no cases that could fail; this test makes a
// missing directory visible.
TEST(DamagedSamples, AreThere) {
  EXPECT_GT(DamagedSamples().size(), 100u) << "no sample files in " << kSamples;
}

class ExrSampleTest : public testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return scratch_.path() / name; }
  vox::testing::ScratchDir scratch_{"vox-exr-samples"};
};

TEST_F(ExrSampleTest, DeepFileIsRefusedAsDeep) {
  const Outcome run =
      Render(Quote(kSamples / "deep-trunks.exr") + " -o " + Quote(Path("o.exr")), scratch_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("deep OpenEXR data is not supported"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

struct Part {
  OIIO::ImageSpec header;
  // Each channel in its file type, unconverted, so that comparing two vectors compares the stored
  // values bit for bit.
  std::vector<std::byte> pixels;  // as stored
};

// Gives an empty vector when the file does not open, so callers check the size before they index.
std::vector<Part> Parts(const fs::path& path) {
  std::vector<Part> parts;
  auto in = OIIO::ImageInput::open(path.string());
  if (!in) return parts;
  // Seeking past the last part returns false, which is what ends the loop.
  for (int i = 0; in->seek_subimage(i, 0); ++i) {
    // image_bytes(true) counts each channel at its native size. That matches the read with
    // TypeDesc::UNKNOWN below, which leaves the data unconverted; any other pairing would give a
    // buffer of the wrong size.
    Part part{in->spec(), std::vector<std::byte>(in->spec().image_bytes(true))};
    EXPECT_TRUE(
        in->read_image(i, 0, 0, part.header.nchannels, TypeDesc::UNKNOWN, part.pixels.data()));
    parts.push_back(std::move(part));
  }
  return parts;
}

TEST_F(ExrSampleTest, PartIsChosenByNameAndTheOthersAreCarried) {
  const fs::path source = kSamples / "beachball-multipart.exr";
  const std::vector<Part> in = Parts(source);
  ASSERT_GT(in.size(), 2u);
  const std::string chosen = in[4].header.get_string_attribute("oiio:subimagename");
  const Outcome run =
      Render(Quote(source) + " -o " + Quote(Path("o.exr")) + " --part " + chosen + " --quiet",
             scratch_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<Part> out = Parts(Path("o.exr"));
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    // Names are compared index by index, so the parts must also keep their order.
    EXPECT_EQ(out[i].header.get_string_attribute("oiio:subimagename"),
              in[i].header.get_string_attribute("oiio:subimagename"));
    if (i == 4) {
      // Without this a plain copy of the source file would pass the test.
      EXPECT_NE(out[i].pixels, in[i].pixels) << "the chosen part was not rendered";
    } else {
      EXPECT_EQ(out[i].pixels, in[i].pixels);
    }
  }
}

TEST_F(ExrSampleTest, UnknownPartIsRefusedWithTheParts) {
  const Outcome run = Render(Quote(kSamples / "beachball-multipart.exr") + " -o " +
                                 Quote(Path("o.exr")) + " --part nothing",
                             scratch_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no part 'nothing'; its parts are rgba_right, depth_left"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("o.exr")));
}

TEST_F(ExrSampleTest, OutputWithoutPartsSaysWhatItDrops) {
  const Outcome run = Render(
      Quote(kSamples / "beachball-multipart.exr") + " -o " + Quote(Path("o.png")), scratch_.path());
  // Dropping parts is told on standard error but is no failure: the status stays 0.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("holds part 'rgba_right' of"), std::string::npos) << run.err;
  // A PNG holds one picture: of the ten parts one is rendered and nine are left out.
  EXPECT_NE(run.err.find("its 9 other parts are dropped"), std::string::npos) << run.err;
}

}  // namespace
