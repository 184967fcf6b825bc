// Every sample type the image library reads, and mixes of them per channel,
// give the host the picture the same values give when stored as float.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "image/host_image.h"
#include "io/file_errors.h"
#include "io/image_reader.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

// Both sides are odd, so halving the picture leaves a column and a row over, and the reduction's
// edge is compared too.
constexpr int kWidth = 37;
constexpr int kHeight = 11;

// One file to write and how far its reading may stray from the float reference. The formats must
// be four, in the order in which Values() lays out its channels.
struct SampleCase {
  const char* name;
  // Without the dot. The library picks the codec from it, so it decides which formats can be
  // stored.
  const char* extension;
  std::vector<TypeDesc> formats;  // R, G, B, A
  double tolerance;               // of the stored values, 1 being full
};

// googletest finds this by argument-dependent lookup, so it has to stay in SampleCase's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const SampleCase& c, std::ostream* os) {
  *os << c.name;
}

// Colour and alpha spread over 0..1, alpha never 0 so that colour shows.
std::vector<float> Values() {
  // Interleaved R, G, B, A, row after row, as write_image expects them. Pixel 10 gets 34, 105, 176
  // and alpha 194, each over 255.
  std::vector<float> values;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    for (int c = 0; c < 3; ++c)
      values.push_back(static_cast<float>((i * 29 + c * 71) % 256) / 255.f);
    // 64 + 0..191 keeps alpha between 64 / 255 and 1.
    values.push_back(static_cast<float>(64 + (i * 13) % 192) / 255.f);
  }
  return values;
}

// Stores the same float values in the types asked for, the library converting them. A failed
// ASSERT leaves only this function, not the calling test; a typed file that was not written is
// then caught by the caller's check of the stored formats.
void Write(const fs::path& path, const std::vector<TypeDesc>& formats) {
  OIIO::ImageSpec image_spec(kWidth, kHeight, 4, formats.front());
  image_spec.channelformats = formats;
  // An empty channelformats is the library's way of saying that every channel has the spec's one
  // format, so a uniform list is given in that form and only real mixes are spelled out per
  // channel.
  if (std::all_of(formats.begin(), formats.end(), [&](TypeDesc t) { return t == formats[0]; })) {
    image_spec.channelformats.clear();
  }
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out && out->open(path.string(), image_spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, Values().data())) << out->geterror();
  // Closing is checked as well, since a codec may write the last of the file only then.
  ASSERT_TRUE(out->close());
}

// The file's own types as the library reports them, so a case tests what it names.
std::vector<TypeDesc> StoredFormats(const fs::path& path) {
  auto in = OIIO::ImageInput::open(path.string());
  std::vector<TypeDesc> formats;
  // An unreadable file yields an empty list, which equals no case's four formats, so the
  // comparison in the test fails.
  if (!in) return formats;
  // channelformat() falls back to the common format when the file has no per-channel list, so
  // uniform and mixed files both give one entry per channel.
  for (int c = 0; c < in->spec().nchannels; ++c) formats.push_back(in->spec().channelformat(c));
  return formats;
}

// One channel as a fraction of full, from either host depth, so that one bound can judge both.
// Channels count 0 to 3 as R, G, B, A, the order of the files, although the host's pixels begin
// with alpha.
double Unit(const vox::image::HostImage& image, int x, int y, int channel) {
  if (image.depth() == vox::image::Depth::kFloat) {
    const PF_PixelFloat& p = image.AtFloat(x, y);
    const float values[4] = {p.red, p.green, p.blue, p.alpha};
    return static_cast<double>(values[channel]);
  }
  const PF_Pixel16& p = image.At16(x, y);
  const int values[4] = {p.red, p.green, p.blue, p.alpha};
  // 32768 is full in a 16-bit host pixel, not 65535: a stored 16384 gives 0.5.
  return values[channel] / 32768.0;
}

// googletest builds a new fixture for each case, so each gets a scratch directory of its own and
// the fixed file names below do not meet.
class SampleTypeTest : public testing::TestWithParam<SampleCase> {
 protected:
  vox::testing::ScratchDir scratch_{"vox-sample-types"};
};

// Reads two files with the same values through the same reader and options. Whatever the reader
// does to colour, alpha or size happens to both, so what remains between them comes from the
// sample type.
TEST_P(SampleTypeTest, ReadsAsTheSameValuesInFloat) {
  const SampleCase& c = GetParam();
  const fs::path typed = scratch_.path() / (std::string("typed.") + c.extension);
  const fs::path reference = scratch_.path() / (std::string("float.") + c.extension);
  Write(typed, c.formats);
  Write(reference, std::vector<TypeDesc>(4, TypeDesc::FLOAT));
  // A codec may store another type than it was asked for. Without this check such a case would
  // pass while testing the wrong type.
  ASSERT_EQ(StoredFormats(typed), c.formats)
      << "the library stored other types than the case names";

  for (const vox::image::Depth depth : {vox::image::Depth::k16, vox::image::Depth::kFloat}) {
    // 1 reads each pixel as it is, 2 goes through the reduction on both axes.
    for (const int reduce : {1, 2}) {
      SCOPED_TRACE(std::string(depth == vox::image::Depth::kFloat ? "float" : "16-bit") +
                   " host, reduced by " + std::to_string(reduce));
      vox::io::ReadOptions options;
      options.depth = depth;
      options.downsample_x = options.downsample_y = reduce;
      const vox::image::HostImage got = vox::io::ReadImage(typed.string(), options).pixels;
      const vox::image::HostImage want = vox::io::ReadImage(reference.string(), options).pixels;
      // The sizes must agree before the loops below, which index both pictures by the first one's
      // size.
      ASSERT_EQ(got.width(), want.width());
      ASSERT_EQ(got.height(), want.height());
      // One host step for the 16-bit host's own rounding.
      const double bound = c.tolerance + (depth == vox::image::Depth::k16 ? 1.0 / 32768 : 1e-7);
      double worst = 0;
      for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
          for (int channel = 0; channel < 4; ++channel) {
            // Only the largest difference is kept, so a bad read gives one failure per depth and
            // reduction, not one per sample.
            worst = std::max(worst, std::abs(Unit(got, x, y, channel) - Unit(want, x, y, channel)));
          }
        }
      }
      EXPECT_LE(worst, bound);
    }
  }
}

// The library reads the tiles of a 64-bit TIFF as nothing, saying it succeeded.
TEST(SampleTypeRefusal, TiledTiffOfDoublesIsRefusedInOneLine) {
  // Tiles make the difference here: the same type in a TIFF without them is read and compared as
  // the case tiff_double.
  vox::testing::ScratchDir scratch("vox-sample-types");
  const fs::path path = scratch.path() / "tiled.tif";
  OIIO::ImageSpec image_spec(kWidth, kHeight, 4, TypeDesc::DOUBLE);
  // A tile size other than 0 makes the file tiled. TIFF wants multiples of 16; 37 by 11 pixels
  // then take three tiles side by side, the last one only partly filled.
  image_spec.tile_width = image_spec.tile_height = 16;
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out && out->open(path.string(), image_spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, Values().data())) << out->geterror();
  ASSERT_TRUE(out->close());
  try {
    vox::io::ReadImage(path.string(), vox::io::ReadOptions{});
    // Reached only if the read returns. An exception of a type other than FileError is not caught
    // here, and googletest reports it as a failure too.
    ADD_FAILURE() << "a tiled TIFF of doubles was read";
  } catch (const vox::io::FileError& e) {
    // Looks for the reason within the message, so the text around it, such as a path, may change
    // freely.
    EXPECT_NE(std::string(e.what()).find("tiled TIFF files of 64-bit samples"), std::string::npos)
        << e.what();
  }
}

// Short names for the types that the mixed cases below list channel by channel.
const TypeDesc kHalf = TypeDesc::HALF;
const TypeDesc kFloat = TypeDesc::FLOAT;
const TypeDesc kUint = TypeDesc::UINT32;

// The same type for all four channels; Write() recognises such a list and stores it as one common
// format.
std::vector<TypeDesc> All(TypeDesc type) {
  return std::vector<TypeDesc>(4, type);
}

// Half has 11 significant bits; an integer type of maximum M rounds to 1/(2M).
// (The library writes a half TIFF as float.)
INSTANTIATE_TEST_SUITE_P(
    Types, SampleTypeTest,
    testing::Values(
        SampleCase{"tiff_uint8", "tif", All(TypeDesc::UINT8), 0.5 / 255},
        SampleCase{"tiff_int8", "tif", All(TypeDesc::INT8), 0.5 / 127},
        SampleCase{"tiff_uint16", "tif", All(TypeDesc::UINT16), 0.5 / 65535},
        SampleCase{"tiff_int16", "tif", All(TypeDesc::INT16), 0.5 / 32767},
        SampleCase{"tiff_uint32", "tif", All(TypeDesc::UINT32), 1e-7},
        SampleCase{"tiff_int32", "tif", All(TypeDesc::INT32), 1e-7},
        SampleCase{"tiff_float", "tif", All(kFloat), 0},
        SampleCase{"tiff_double", "tif", All(TypeDesc::DOUBLE), 1e-7},
        SampleCase{"exr_half", "exr", All(kHalf), 1.0 / 2048},
        SampleCase{"exr_uint", "exr", All(kUint), 1e-7},
        SampleCase{"exr_half_colour_float_alpha", "exr", {kHalf, kHalf, kHalf, kFloat}, 1.0 / 2048},
        SampleCase{
            "exr_float_colour_half_alpha", "exr", {kFloat, kFloat, kFloat, kHalf}, 1.0 / 2048},
        SampleCase{"exr_half_colour_uint_alpha", "exr", {kHalf, kHalf, kHalf, kUint}, 1.0 / 2048},
        SampleCase{"exr_every_type", "exr", {kUint, kHalf, kFloat, kHalf}, 1.0 / 2048}),
    [](const testing::TestParamInfo<SampleCase>& c) { return std::string(c.param.name); });

}  // namespace
