// Pixel storage behind a PF_EffectWorld, with padded rows.
#include "host/host_image.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vox::host {
namespace {

// Allocates one block for an image of 8-bit or 16-bit pixels and describes it in an effect world.
// Every row ends in padding filled with a known byte, which PaddingIntact later checks to reveal
// writes past the row's pixels. The constructor must lay down that pattern before it clears the
// pixels, since the fills go through At8 or At16 and touch pixels only. Clone and SamePixels build
// on the same row layout.
std::size_t PixelBytes(Depth depth) {
  return depth == Depth::k16 ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
}

}  // namespace

HostImage::HostImage(A_long width, A_long height, Depth depth, std::size_t row_padding)
    : depth_(depth) {
  if (width < 0 || height < 0) throw std::invalid_argument("HostImage: negative size");
  const std::size_t pixel = PixelBytes(depth);
  // Rounds the padding up to whole pixels, so each row starts at a multiple of the pixel size.
  // With 4-byte pixels, width 3 and row_padding 6, padding becomes 8 and rowbytes 20.
  const std::size_t padding = (row_padding + pixel - 1) / pixel * pixel;
  const std::size_t rowbytes = static_cast<std::size_t>(width) * pixel + padding;
  // The row length must fit the world's A_long rowbytes; checking here keeps the later cast from
  // changing the value.
  if (rowbytes > static_cast<std::size_t>(std::numeric_limits<A_long>::max())) {
    throw std::length_error("HostImage: row too long for rowbytes");
  }
  bytes_ = rowbytes * static_cast<std::size_t>(height);
  // Rounds up to whole 64-bit words, which also align the first row for either pixel type: 20
  // bytes take 3 words. An empty image still gets one word, so data is not null.
  const std::size_t words = (bytes_ + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  storage_ = std::make_unique_for_overwrite<std::uint64_t[]>(words == 0 ? 1 : words);
  std::memset(storage_.get(), kPaddingByte, words * sizeof(std::uint64_t));

  world_.world_flags = PF_WorldFlag_WRITEABLE | (depth == Depth::k16 ? PF_WorldFlag_DEEP : 0);
  world_.data = storage_.get();
  world_.rowbytes = static_cast<A_long>(rowbytes);
  world_.width = width;
  world_.height = height;
  world_.pix_aspect_ratio = {1, 1};
  world_.dephault = 0;
  // The fill has to match the depth, because each one throws on an image of the other.
  if (depth == Depth::k16) {
    Fill(PF_Pixel16{0, 0, 0, 0});
  } else {
    Fill(PF_Pixel{0, 0, 0, 0});
  }
}

HostImage HostImage::Clone() const {
  // The padding passed on is already a multiple of the pixel size, so rounding leaves it alone and
  // both images have equal rowbytes. That lets one memcpy carry pixels and padding, damaged
  // padding included, while data keeps pointing at the copy's own storage.
  HostImage copy(width(), height(), depth_,
                 static_cast<std::size_t>(rowbytes()) -
                     static_cast<std::size_t>(width()) * PixelBytes(depth_));
  std::memcpy(copy.storage_.get(), storage_.get(), bytes_);
  copy.world_.world_flags = world_.world_flags;
  copy.world_.pix_aspect_ratio = world_.pix_aspect_ratio;
  copy.world_.dephault = world_.dephault;
  return copy;
}

std::byte* HostImage::Row(A_long y) const {
  // Widens both factors before multiplying, so the offset of a late row in a large image does not
  // overflow A_long.
  return static_cast<std::byte*>(world_.data) +
         static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(world_.rowbytes);
}

PF_Pixel& HostImage::At8(A_long x, A_long y) {
  assert(!deep() && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<PF_Pixel*>(Row(y))[x];
}
const PF_Pixel& HostImage::At8(A_long x, A_long y) const {
  assert(!deep() && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<const PF_Pixel*>(Row(y))[x];
}
PF_Pixel16& HostImage::At16(A_long x, A_long y) {
  assert(deep() && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<PF_Pixel16*>(Row(y))[x];
}
const PF_Pixel16& HostImage::At16(A_long x, A_long y) const {
  assert(deep() && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<const PF_Pixel16*>(Row(y))[x];
}

void HostImage::Fill(PF_Pixel value) {
  Fill([value](A_long, A_long) { return value; });
}
void HostImage::Fill(PF_Pixel16 value) {
  Fill16([value](A_long, A_long) { return value; });
}
void HostImage::Fill(const std::function<PF_Pixel(A_long x, A_long y)>& value_at) {
  if (deep()) throw std::logic_error("HostImage: 8-bit fill of a 16-bit image");
  for (A_long y = 0; y < height(); ++y) {
    for (A_long x = 0; x < width(); ++x) At8(x, y) = value_at(x, y);
  }
}
void HostImage::Fill16(const std::function<PF_Pixel16(A_long x, A_long y)>& value_at) {
  if (!deep()) throw std::logic_error("HostImage: 16-bit fill of an 8-bit image");
  for (A_long y = 0; y < height(); ++y) {
    for (A_long x = 0; x < width(); ++x) At16(x, y) = value_at(x, y);
  }
}

bool HostImage::PaddingIntact() const {
  const std::size_t used = static_cast<std::size_t>(width()) * PixelBytes(depth_);
  for (A_long y = 0; y < height(); ++y) {
    const std::byte* row = Row(y);
    for (std::size_t i = used; i < static_cast<std::size_t>(rowbytes()); ++i) {
      if (row[i] != std::byte{kPaddingByte}) return false;
    }
  }
  return true;
}

bool SamePixels(const HostImage& a, const HostImage& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
  const std::size_t used = static_cast<std::size_t>(a.width()) * PixelBytes(a.depth());
  // With no width there is no pixel 0 for At8 or At16 to address; two such images of equal size
  // and depth count as the same.
  if (used == 0) return true;
  for (A_long y = 0; y < a.height(); ++y) {
    const void* ra =
        a.deep() ? static_cast<const void*>(&a.At16(0, y)) : static_cast<const void*>(&a.At8(0, y));
    const void* rb =
        b.deep() ? static_cast<const void*>(&b.At16(0, y)) : static_cast<const void*>(&b.At8(0, y));
    // Compares pixel bytes only, so images with different padding can still be equal.
    if (std::memcmp(ra, rb, used) != 0) return false;
  }
  return true;
}

}  // namespace vox::host
