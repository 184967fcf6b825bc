// Signals while a big frame decodes or encodes: the render stops within a
// strip, the old output stays byte for byte, and no temporary file is left.
// The stage is recognised from outside, by the files the renderer holds open:
// the input while it decodes, its in-memory file while it encodes a TIFF.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "tests/support/scratch_dir.h"
#include "tests/support/spawned_run.h"

namespace {

namespace fs = std::filesystem;
using vox::testing::kSanitized;
using vox::testing::Outcome;
using vox::testing::Slurp;

// An 8K frame: its decode and its encode take far longer than the stage is
// recognised in, and the frame's pixels are far more than a stopped decode
// touches. Sanitizers are ten times slower: a 2K frame lasts as long there.
constexpr int kWidth = kSanitized ? 1920 : 7680;
constexpr int kHeight = kSanitized ? 1080 : 4320;
constexpr long kFrameKb = long{kWidth} * kHeight * 4 / 1024;

// Row by row: the renderer's peak memory starts from this process's, which
// it takes over when it is spawned.
void WriteInput(const fs::path& path, int width, int height) {
  OIIO::ImageSpec image_spec(width, height, 4, OIIO::TypeDesc::UINT8);
  image_spec.alpha_channel = 3;
  image_spec.attribute("png:compressionLevel", 1);
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out && out->open(path.string(), image_spec));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      row[i] = static_cast<std::uint8_t>(((y * row.size() + i) * 2654435761u) >> 13);
    }
    ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::UINT8, row.data()));
  }
  ASSERT_TRUE(out->close());
}

struct Stage {
  const char* name;
  const char* output;  // the encoder of a TIFF works in a file of its own
  const char* held;    // what the renderer holds open in that stage
  int signal_number;
  int status;
  bool says_interrupted;  // a Ctrl-C is answered; other signals end at once
};

void PrintTo(const Stage& stage, std::ostream* os) {
  *os << stage.name;
}

class InterruptTest : public testing::TestWithParam<Stage> {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new vox::testing::ScratchDir("vox-interrupt");
    WriteInput(Path("in.png"), kWidth, kHeight);
    // What the renderer takes whatever the frame, libraries and threads.
    WriteInput(Path("tiny.png"), 8, 8);
    const Outcome tiny =
        vox::testing::Spawn("'" VOXAMERE_BIN "' render '" + Path("tiny.png").string() + "' -o '" +
                                Path("tiny-out.png").string() + "' -q",
                            Path("tiny.err"));
    base_rss_kb_ = tiny.max_rss_kb;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static fs::path Path(const std::string& name) { return scratch_->path() / name; }

  static vox::testing::ScratchDir* scratch_;
  static long base_rss_kb_;
};

vox::testing::ScratchDir* InterruptTest::scratch_ = nullptr;
long InterruptTest::base_rss_kb_ = 0;

TEST_P(InterruptTest, StopsInTheStageAndKeepsTheOldOutput) {
  const Stage& stage = GetParam();
  const fs::path output = Path(stage.output);
  const std::string old = "the approved take";
  std::ofstream(output, std::ios::binary) << old;
  // The signal goes once the stage has begun; a renderer that ends first ends the wait.
  const std::string script =
      "{ '" VOXAMERE_BIN "' render '" + Path("in.png").string() + "' -o '" + output.string() +
      "' -q & pid=$!; until ls -l /proc/$pid/fd 2>/dev/null | grep -q '" + stage.held +
      "' || ! kill -0 $pid 2>/dev/null; do sleep 0.01; done; kill -" +
      std::to_string(stage.signal_number) + " $pid; wait $pid; }";
  // Uninterrupted, the frame takes seconds more; the bound only keeps a hang from the suite.
  const Outcome run = vox::testing::Spawn(script, Path("err.txt"), 60);

  EXPECT_EQ(run.status, stage.status) << run.err;
  if (stage.says_interrupted) {
    EXPECT_EQ(run.err, "voxamere: interrupted; " + output.string() + " was not written\n");
  }
  EXPECT_TRUE(Slurp(output) == old) << "the old output was replaced";
  for (const auto& entry : fs::directory_iterator(scratch_->path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".voxamere-"))
        << "left behind: " << entry.path();
  }
  // A decode that went on to the end would have touched every pixel of the frame.
  if (std::string(stage.held) == "in.png" && !kSanitized) {
    EXPECT_LT(run.max_rss_kb, base_rss_kb_ + kFrameKb / 2)
        << "decoded the whole frame before stopping";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, InterruptTest,
    testing::Values(Stage{"CtrlCWhileDecoding", "out.png", "in.png", SIGINT, 130, true},
                    Stage{"TermWhileDecoding", "out.png", "in.png", SIGTERM, 128 + SIGTERM, false},
                    Stage{"CtrlCWhileEncoding", "out.tif", "voxamere-encoding", SIGINT, 130, true},
                    Stage{"TermWhileEncoding", "out.tif", "voxamere-encoding", SIGTERM,
                          128 + SIGTERM, false}),
    [](const testing::TestParamInfo<Stage>& c) { return std::string(c.param.name); });

}  // namespace
