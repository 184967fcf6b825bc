// Multiply-and-shift chains over 8-byte words, one per row, joined row by row.
#include "ofx/image_digest.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vox::ofx {
namespace {

constexpr std::uint64_t kFirstFactor = 0x9E3779B97F4A7C15u;
constexpr std::uint64_t kSecondFactor = 0xC2B2AE3D27D4EB4Fu;

struct Chains {
  std::uint64_t first;
  std::uint64_t second;

  // The two chains mix differently, so that what one misses the other does not.
  void Add(std::uint64_t word) {
    first = (first ^ word) * kFirstFactor;
    first ^= first >> 29;
    second = std::rotl(second + word, 23) * kSecondFactor;
  }
};

// Every input bit reaches every output bit.
std::uint64_t Finish(std::uint64_t v) {
  v ^= v >> 30;
  v *= 0xBF58476D1CE4E5B9u;
  v ^= v >> 27;
  v *= 0x94D049BB133111EBu;
  return v ^ (v >> 31);
}

std::size_t PixelBytes(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::kByte:
      return 4;
    case PixelDepth::kShort:
      return 8;
    default:
      return 16;
  }
}

// Rows are whole pixels of 4, 8 or 16 bytes: at most one 4-byte word is left over.
Chains DigestRow(const std::byte* row, std::size_t bytes, std::uint64_t seed) {
  Chains chains{seed, ~seed};
  std::size_t at = 0;
  for (; at + 8 <= bytes; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, row + at, 8);
    chains.Add(word);
  }
  if (at < bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, row + at, 4);
    chains.Add(word);
  }
  return chains;
}

}  // namespace

ImageDigest DigestOf(const FetchedImage& image, const adapter::RowRunner& rows) {
  const OfxRectI& b = image.bounds();
  const std::size_t row_bytes = static_cast<std::size_t>(image.width()) * PixelBytes(image.depth());
  std::vector<Chains> digests(static_cast<std::size_t>(image.height()));
  rows(0, image.height(), [&](A_long row) {
    const auto* start = static_cast<const std::byte*>(image.data()) +
                        static_cast<std::ptrdiff_t>(row) * image.row_bytes();
    digests[static_cast<std::size_t>(row)] =
        DigestRow(start, row_bytes, static_cast<std::uint64_t>(row));
  });
  Chains joined{row_bytes, ~row_bytes};
  for (const Chains& row : digests) {
    joined.Add(Finish(row.first));
    joined.Add(Finish(row.second));
  }
  return {{b.x1, b.y1, b.x2, b.y2}, image.depth(), Finish(joined.first), Finish(joined.second)};
}

}  // namespace vox::ofx
