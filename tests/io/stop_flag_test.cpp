// A stop asked before a read or an encoding: every format ends at its first
// strip with Stopped, whatever its codec makes of a file left unfinished.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "io/image_file.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "io/stop_flag.h"
#include "tests/support/scratch_dir.h"

namespace vox::io {
namespace {

class StopFlagTest : public ::testing::TestWithParam<std::string> {
 protected:
  std::filesystem::path Path() const { return scratch_.path() / ("card." + GetParam()); }
  vox::testing::ScratchDir scratch_{"vox-stop-flag"};
};

// Taller than a strip (at most 256 rows): a finished file needs several.
image::HostImage Card() {
  image::HostImage card(1024, 600, image::Depth::k16);
  card.Fill16([](A_long x, A_long y) {
    const auto v = static_cast<A_u_short>((x * 7 + y * 13) % 32769);
    return PF_Pixel16{32768, v, static_cast<A_u_short>(32768 - v), v};
  });
  return card;
}

TEST_P(StopFlagTest, EncodingAndReadingEndWithStopped) {
  const image::HostImage card = Card();
  std::atomic<bool> stop{true};
  EXPECT_THROW(
      EncodeImage(card, Path().string(), nullptr, UINT64_MAX, {}, kDefaultPngLevel, nullptr, &stop),
      Stopped);
  WriteImage(card, Path().string());
  ReadOptions options;
  options.stop = &stop;
  EXPECT_THROW(ReadImage(Path().string(), options), Stopped);
  stop = false;
  EXPECT_EQ(ReadImage(Path().string(), options).pixels.height(), card.height());
}

INSTANTIATE_TEST_SUITE_P(Formats, StopFlagTest, ::testing::Values("png", "tif", "exr", "jpg"),
                         [](const ::testing::TestParamInfo<std::string>& c) { return c.param; });

}  // namespace
}  // namespace vox::io
