// Multiply-and-shift chains over 8-byte words, digests of rows joined in order.
#include "ofx/image_digest.h"

#include <array>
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

// Four lanes of both chains take the words in turn, so that the multiplies of
// neighbouring words overlap; rows are whole pixels of 4, 8 or 16 bytes, so
// at most one 4-byte word is left over at the end.
Chains DigestRow(const std::byte* row, std::size_t bytes, std::uint64_t seed) {
  constexpr std::size_t kLanes = 4;
  std::array<Chains, kLanes> lanes{};
  for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = {seed * kLanes + k, ~(seed * kLanes + k)};
  const auto word_at = [row](std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, row + at, sizeof word);
    return word;
  };
  std::size_t at = 0;
  for (; at + kLanes * 8 <= bytes; at += kLanes * 8) {
    for (std::size_t k = 0; k < kLanes; ++k) lanes[k].Add(word_at(at + 8 * k));
  }
  for (; at + 8 <= bytes; at += 8) lanes[0].Add(word_at(at));
  if (at < bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, row + at, sizeof word);
    lanes[0].Add(word);
  }
  Chains joined{seed, ~seed};
  for (const Chains& lane : lanes) {
    joined.Add(Finish(lane.first));
    joined.Add(Finish(lane.second));
  }
  return joined;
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
