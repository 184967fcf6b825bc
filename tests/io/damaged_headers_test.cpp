// Headers that claim more than their file holds are refused as damage before
// the decoder allocates what they claim; the same files undamaged read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "io/file_errors.h"
#include "io/image_reader.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void PutLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The message a read of `path` is refused with; empty when it reads.
std::string Refusal(const fs::path& path) {
  try {
    vox::io::ReadImage(path.string());
  } catch (const vox::io::FileError& e) {
    return e.what();
  }
  return "";
}

// The bytes of a file written with `image_spec`, which reads as it is.
std::string Undamaged(const fs::path& path, OIIO::ImageSpec image_spec) {
  std::vector<float> values(image_spec.image_pixels() * image_spec.nchannels, 0.5f);
  auto out = OIIO::ImageOutput::create(path.string());
  EXPECT_TRUE(out && out->open(path.string(), image_spec)) << OIIO::geterror();
  EXPECT_TRUE(out && out->write_image(TypeDesc::FLOAT, values.data()) && out->close());
  EXPECT_EQ(Refusal(path), "");
  return vox::testing::Slurp(path);
}

struct ExrDamage {
  const char* name;
  const char* attribute;  // its name and type, NUL-separated, as stored
  std::size_t type_length;
  std::size_t offset;   // of the bytes written over, from the attribute's size on
  std::uint32_t value;  // written there
  const char* told;
};
void PrintTo(const ExrDamage& c, std::ostream* os) {
  *os << c.name;
}

class ExrDamageTest : public testing::TestWithParam<ExrDamage> {
 protected:
  vox::testing::ScratchDir scratch_{"vox-damaged-headers"};
};

TEST_P(ExrDamageTest, SizeTheDecoderWouldTrustIsRefused) {
  const ExrDamage& c = GetParam();
  const fs::path path = scratch_.path() / "in.exr";
  OIIO::ImageSpec image_spec(4, 3, 4, TypeDesc::HALF);
  image_spec.attribute("compression", "none");
  image_spec.attribute("Software", "damaged headers test");
  std::string bytes = Undamaged(path, image_spec);
  const std::string attribute(c.attribute, std::strlen(c.attribute) + 1 + c.type_length + 1);
  const std::size_t at = bytes.find(attribute);
  ASSERT_NE(at, std::string::npos) << c.attribute;
  PutLittleEndian(bytes, at + attribute.size() + c.offset, c.value);
  Put(path, bytes);
  EXPECT_EQ(Refusal(path), "cannot read " + path.string() + ": " + c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, ExrDamageTest,
    testing::Values(
        ExrDamage{"string_beyond_the_file", "Software\0string", 6, 0, 0x6f630000,
                  "its header's 'Software' claims 1868759040 bytes, more than the file holds; "
                  "the file may be damaged"},
        ExrDamage{"negative_size", "Software\0string", 6, 0, 0xffffff00,
                  "its header's 'Software' claims -256 bytes, more than the file holds; the "
                  "file may be damaged"},
        ExrDamage{"fixed_type_of_another_size", "compression\0compression", 11, 0, 4,
                  "its header's 'compression' claims 4 bytes for a 'compression' of 1; the file "
                  "may be damaged"},
        ExrDamage{"channels_beyond_their_size", "channels\0chlist", 6, 0, 18,
                  "its header's 'channels' has channels that do not end where its size says; "
                  "the file may be damaged"},
        // The decoder's tables follow the data window: x max, after the size and two corners.
        ExrDamage{"data_window_beyond_any_frame", "dataWindow\0box2i", 5, 12, 1000000000,
                  "it is 1000000001 x 3 pixels; frames are at most 30000 on a side"}),
    [](const auto& test) { return std::string(test.param.name); });

struct ExrPreview {
  const char* name;
  std::uint32_t width, height;  // as the preview claims
  std::uint32_t pixels;         // it holds
  bool refused;
};

void PrintTo(const ExrPreview& c, std::ostream* os) {
  *os << c.name;
}

class ExrPreviewTest : public testing::TestWithParam<ExrPreview> {
 protected:
  vox::testing::ScratchDir scratch_{"vox-damaged-previews"};
};

// A preview attribute put first in the header, which takes attributes in any order.
TEST_P(ExrPreviewTest, PreviewWhoseSidesDisagreeWithItsSizeIsRefused) {
  const ExrPreview& c = GetParam();
  const fs::path path = scratch_.path() / "in.exr";
  OIIO::ImageSpec image_spec(4, 3, 4, TypeDesc::HALF);
  image_spec.attribute("compression", "none");
  std::string bytes = Undamaged(path, image_spec);
  std::string preview("preview\0preview\0", 16);
  preview.append(12, '\0');
  PutLittleEndian(preview, 16, 8 + 4 * c.pixels);
  PutLittleEndian(preview, 20, c.width);
  PutLittleEndian(preview, 24, c.height);
  preview.append(4 * std::size_t{c.pixels}, '\x7f');
  bytes.insert(8, preview);
  Put(path, bytes);
  const std::string damaged = "cannot read " + path.string() +
                              ": its header's 'preview' claims a preview of another size than it "
                              "holds; the file may be damaged";
  if (c.refused) {
    EXPECT_EQ(Refusal(path), damaged);
  } else {
    EXPECT_NE(Refusal(path), damaged);
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, ExrPreviewTest,
                         testing::Values(ExrPreview{"as_it_holds", 2, 3, 6, false},
                                         ExrPreview{"more_than_it_holds", 3, 3, 6, true},
                                         // 2^31 x 2^31 pixels of four bytes wrap to none.
                                         ExrPreview{"wrapping_to_what_it_holds", 0x80000000u,
                                                    0x80000000u, 0, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A TIFF file whose channels lie in separate planes is decoded a strip of
// every plane at a time: strips far taller than the image are damage.
TEST(TiffDamage, SeparatePlanesWithOutsizedStripsAreRefused) {
  const vox::testing::ScratchDir scratch("vox-damaged-headers");
  const fs::path path = scratch.path() / "in.tif";
  OIIO::ImageSpec image_spec(512, 3, 4, TypeDesc::UINT8);
  image_spec.attribute("planarconfig", "separate");
  image_spec.attribute("compression", "none");
  std::string bytes = Undamaged(path, image_spec);
  ASSERT_EQ(bytes.substr(0, 2), "II");
  const auto read32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  const std::size_t ifd = read32(4);
  const int entries = static_cast<unsigned char>(bytes[ifd]) | (bytes[ifd + 1] << 8);
  bool patched = false;
  for (int e = 0; e < entries; ++e) {
    const std::size_t entry = ifd + 2 + 12 * e;
    const int tag = static_cast<unsigned char>(bytes[entry]) |
                    (static_cast<unsigned char>(bytes[entry + 1]) << 8);
    if (tag != 278) continue;                  // RowsPerStrip
    PutLittleEndian(bytes, entry + 8, 60000);  // a SHORT or a LONG alike
    patched = true;
  }
  ASSERT_TRUE(patched);
  Put(path, bytes);
  EXPECT_EQ(Refusal(path), "cannot read " + path.string() +
                               ": its strips of 60000 rows are larger than the image (512 x 3); "
                               "the file may be damaged");
}

}  // namespace
