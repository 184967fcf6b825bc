// Walking OpenEXR headers attribute by attribute, their values skipped.
#include "io/exr_header_sizes.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <utility>

#include "io/file_errors.h"
#include "text/printable.h"

namespace vox::io {
namespace {

constexpr std::array<unsigned char, 4> kMagic = {0x76, 0x2f, 0x31, 0x01};
constexpr std::uint32_t kMultiPart = 0x1000;
// Attribute and type names, long names included.
constexpr int kLongestName = 255;

std::uint32_t LittleEndian(const unsigned char (&bytes)[4]) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

// A name up to its NUL; false at the end of the file or past any name's length.
bool ReadName(std::ifstream& in, std::string& name) {
  name.clear();
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    if (c == 0) return true;
    if (name.size() == kLongestName) return false;
    name.push_back(static_cast<char>(c));
  }
  return false;
}

// The types the decoder reads at their own size, whatever the header says.
constexpr std::pair<const char*, std::int32_t> kFixedSizes[] = {
    {"box2i", 16},      {"box2f", 16},
    {"compression", 1}, {"lineOrder", 1},
    {"envmap", 1},      {"deepImageState", 1},
    {"int", 4},         {"float", 4},
    {"double", 8},      {"v2i", 8},
    {"v2f", 8},         {"v2d", 16},
    {"v3i", 12},        {"v3f", 12},
    {"v3d", 24},        {"m33f", 36},
    {"m33d", 72},       {"m44f", 64},
    {"m44d", 128},      {"chromaticities", 32},
    {"rational", 8},    {"timecode", 8},
    {"keycode", 28},    {"tiledesc", 9}};

// -1 for types read at the header's size.
std::int32_t FixedSize(const std::string& type) {
  for (const auto& [name, size] : kFixedSizes) {
    if (type == name) return size;
  }
  return -1;
}

// The bytes of a channel list, which the decoder reads up to its empty name;
// -1 where it does not end.
std::int64_t ChannelListBytes(std::ifstream& in) {
  // After each name: type, linear flag and reserved bytes, x and y sampling.
  constexpr int kAfterName = 16;
  std::int64_t bytes = 0;
  for (std::string name;;) {
    if (!ReadName(in, name)) return -1;
    bytes += static_cast<std::int64_t>(name.size()) + 1;
    if (name.empty()) return bytes;
    if (!in.seekg(kAfterName, std::ios::cur)) return -1;
    bytes += kAfterName;
  }
}

}  // namespace

void RefuseOversizedExrAttributes(
    const std::string& path,
    const std::function<void(std::int64_t width, std::int64_t height)>& check_size) {
  std::ifstream in(path, std::ios::binary);
  unsigned char start[8];
  if (!in.read(reinterpret_cast<char*>(start), sizeof start)) return;
  for (std::size_t i = 0; i < kMagic.size(); ++i) {
    if (start[i] != kMagic[i]) return;
  }
  const unsigned char flag_bytes[4] = {start[4], start[5], start[6], start[7]};
  const bool multi_part = (LittleEndian(flag_bytes) & kMultiPart) != 0;
  in.seekg(0, std::ios::end);
  const std::streamoff file_size = in.tellg();
  in.seekg(sizeof start);
  std::string name;
  std::string type;
  // Headers one after another, each ended by an empty name; a multi-part
  // file's list of them by an empty header.
  for (bool header_empty = true;;) {
    if (!ReadName(in, name)) return;
    if (name.empty()) {
      if (!multi_part || header_empty) return;
      header_empty = true;
      continue;
    }
    header_empty = false;
    unsigned char size_bytes[4];
    if (!ReadName(in, type) || !in.read(reinterpret_cast<char*>(size_bytes), 4)) return;
    const auto size = static_cast<std::int32_t>(LittleEndian(size_bytes));
    const std::streamoff at = in.tellg();
    // Where the decoder's reading and the header's size disagree, one of
    // them is wrong.
    const auto damaged = [&](const std::string& what) {
      return FileError("cannot read " + path + ": its header's " + text::Quoted(name) + " " + what +
                       "; the file may be damaged");
    };
    if (size < 0 || size > file_size - at) {
      throw damaged("claims " + std::to_string(size) + " bytes, more than the file holds");
    }
    const std::int32_t fixed = FixedSize(type);
    if (fixed >= 0 && size != fixed) {
      throw damaged("claims " + std::to_string(size) + " bytes for a " + text::Quoted(type) +
                    " of " + std::to_string(fixed));
    }
    if (type == "chlist" && ChannelListBytes(in) != size) {
      throw damaged("has channels that do not end where its size says");
    }
    if (type == "box2i" && name == "dataWindow") {
      unsigned char box[16];
      if (!in.read(reinterpret_cast<char*>(box), sizeof box)) return;
      std::int64_t corners[4];
      for (int i = 0; i < 4; ++i) {
        const unsigned char value[4] = {box[4 * i], box[4 * i + 1], box[4 * i + 2], box[4 * i + 3]};
        corners[i] = static_cast<std::int32_t>(LittleEndian(value));
      }
      check_size(corners[2] - corners[0] + 1, corners[3] - corners[1] + 1);
    }
    if (type == "preview") {
      unsigned char sides[8];
      if (!in.read(reinterpret_cast<char*>(sides), sizeof sides)) return;
      const unsigned char width[4] = {sides[0], sides[1], sides[2], sides[3]};
      const unsigned char height[4] = {sides[4], sides[5], sides[6], sides[7]};
      const std::uint64_t pixels =
          std::uint64_t{LittleEndian(width)} * std::uint64_t{LittleEndian(height)};
      // Compared as pixels: four bytes a pixel of 2^31 x 2^31 wrap to none.
      if (size < 8 || (size - 8) % 4 != 0 || pixels != static_cast<std::uint64_t>(size - 8) / 4) {
        throw damaged("claims a preview of another size than it holds");
      }
    }
    in.clear();
    in.seekg(at + size);
  }
}

}  // namespace vox::io
