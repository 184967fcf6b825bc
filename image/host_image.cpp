// Pixel storage behind a PF_EffectWorld, with padded rows.
#include "image/host_image.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <stdexcept>

namespace vox::image {

// Allocates an image as one block of 8-byte words and describes it to the effect through a
// PF_EffectWorld that points into that block. The private constructor works out the row length,
// allocates and fills in the record; the other ways to make an image go through it and differ in
// who writes the first bytes. Pixel access, fills and checks all step by rowbytes and stop at the
// row's used part, so that padding changes only when something writes past a row. Image and record
// share the same memory, so the record is good only as long as the image owns its storage.
std::size_t PixelBytes(Depth depth) {
  switch (depth) {
    case Depth::k16:
      return sizeof(PF_Pixel16);
    case Depth::kFloat:
      return sizeof(PF_PixelFloat);
    default:
      return sizeof(PF_Pixel);
  }
}

HostImage::HostImage(A_long width, A_long height, Depth depth, std::size_t row_padding,
                     std::uint8_t pixel_byte)
    : HostImage(width, height, depth, row_padding,
                pixel_byte == 0 && row_padding == 0 ? Start::kZeroed : Start::kUnset) {
  // Must be the exact opposite of the test that picks kZeroed above: if the two drift apart, an
  // image is either left unset or has its fresh pages touched for nothing.
  if (pixel_byte != 0 || row_padding != 0) WriteRows(0, height, pixel_byte);
}

// Needs 0 <= begin <= end <= height, which isn't checked. Calls for separate row ranges touch
// separate bytes and may run at the same time; the tail belongs to the range that ends at the last
// row.
void HostImage::WriteRows(A_long begin, A_long end, std::uint8_t pixel_byte) {
  // Every byte written once: pixels, then the row's padding; the words' tail
  // past the last row is padding too.
  const std::size_t used = static_cast<std::size_t>(width()) * PixelBytes(depth_);
  const std::size_t padding = static_cast<std::size_t>(world_.rowbytes) - used;
  for (A_long y = begin; y < end; ++y) {
    std::memset(Row(y), pixel_byte, used);
    std::memset(Row(y) + used, kPaddingByte, padding);
  }
  if (end == height()) WriteTail();
}

// The block is a whole number of words, so bytes may be left over. A 3 x 1 image of 8-bit pixels
// uses 12 bytes of two words, and bytes 12 to 15 are filled here. An empty image still has one
// word, all of it tail.
void HostImage::WriteTail() {
  const std::size_t words = (bytes_ + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  std::memset(reinterpret_cast<std::byte*>(storage_.get()) + bytes_, kPaddingByte,
              (words == 0 ? 1 : words) * sizeof(std::uint64_t) - bytes_);
}

// The block comes from malloc or calloc, so it has to go back through free; the default delete[]
// would not match.
void HostImage::FreeStorage::operator()(std::uint64_t* words) const noexcept {
  std::free(words);
}

HostImage HostImage::ForOverwrite(A_long width, A_long height, Depth depth,
                                  std::size_t row_padding) {
  return HostImage(width, height, depth, row_padding, Start::kUnset);
}

HostImage::HostImage(A_long width, A_long height, Depth depth, std::size_t row_padding, Start start)
    : depth_(depth) {
  // Checked before the casts below, which would turn -1 into a huge unsigned size.
  if (width < 0 || height < 0) throw std::invalid_argument("HostImage: negative size");
  const std::size_t pixel = PixelBytes(depth);
  // Rounds up to whole pixels, which keeps each row aligned for its pixel type. With 8-byte pixels
  // a padding of 5 becomes (5 + 7) / 8 * 8 = 8, and 0 stays 0.
  const std::size_t padding = (row_padding + pixel - 1) / pixel * pixel;
  const std::size_t used = static_cast<std::size_t>(width) * pixel;
  const std::size_t rowbytes = used + padding;
  // rowbytes in the record is a signed 32-bit field. For 16-byte float pixels without padding the
  // widest row is 134217727 pixels.
  if (rowbytes > static_cast<std::size_t>(std::numeric_limits<A_long>::max())) {
    throw std::length_error("HostImage: row too long for rowbytes");
  }
  bytes_ = rowbytes * static_cast<std::size_t>(height);
  const std::size_t words = (bytes_ + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  // At least one word, because malloc may return null for size 0 and the check below would take
  // that for lack of memory.
  const std::size_t count = words == 0 ? 1 : words;
  // calloc takes fresh pages from the system untouched, as they come zeroed.
  storage_.reset(static_cast<std::uint64_t*>(start == Start::kZeroed
                                                 ? std::calloc(count, sizeof(std::uint64_t))
                                                 : std::malloc(count * sizeof(std::uint64_t))));
  if (storage_ == nullptr) throw std::bad_alloc();
  // calloc zeroed the tail as well, but it has to hold kPaddingByte. This touches just the last
  // word, not the rows.
  if (start == Start::kZeroed) WriteTail();

  world_.world_flags = PF_WorldFlag_WRITEABLE | (depth == Depth::k16      ? PF_WorldFlag_DEEP
                                                 : depth == Depth::kFloat ? PF_WorldFlag_FLOAT
                                                                          : 0);
  // Points at the heap block, not into the object, so it stays right when a move hands the block
  // over. The moved-from image keeps its old size and pointer without owning them: only assign to
  // it or destroy it.
  world_.data = storage_.get();
  world_.rowbytes = static_cast<A_long>(rowbytes);
  world_.width = width;
  world_.height = height;
  world_.pix_aspect_ratio = {1, 1};
  world_.dephault = 0;
}

HostImage HostImage::Clone() const {
  // The padding is worked back from rowbytes. It is already a whole number of pixels, so the
  // constructor's rounding leaves it alone and both blocks get the same layout.
  HostImage copy(width(), height(), depth_,
                 static_cast<std::size_t>(rowbytes()) -
                     static_cast<std::size_t>(width()) * PixelBytes(depth_));
  std::memcpy(copy.storage_.get(), storage_.get(), bytes_);
  // Copied field by field, since assigning the whole record would leave the clone's data pointing
  // at the source's pixels.
  copy.world_.world_flags = world_.world_flags;
  copy.world_.pix_aspect_ratio = world_.pix_aspect_ratio;
  copy.world_.dephault = world_.dephault;
  return copy;
}

// The product is taken in ptrdiff_t because it can pass 32 bits: row 40000 with 64000 bytes per
// row starts at byte 2560000000.
std::byte* HostImage::Row(A_long y) const {
  return static_cast<std::byte*>(world_.data) +
         static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(world_.rowbytes);
}

PF_Pixel& HostImage::At8(A_long x, A_long y) {
  assert(depth_ == Depth::k8 && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<PF_Pixel*>(Row(y))[x];
}
const PF_Pixel& HostImage::At8(A_long x, A_long y) const {
  assert(depth_ == Depth::k8 && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<const PF_Pixel*>(Row(y))[x];
}
PF_Pixel16& HostImage::At16(A_long x, A_long y) {
  // deep() means exactly 16 bits per channel; a float image fails this check.
  assert(deep() && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<PF_Pixel16*>(Row(y))[x];
}
const PF_Pixel16& HostImage::At16(A_long x, A_long y) const {
  assert(deep() && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<const PF_Pixel16*>(Row(y))[x];
}

PF_PixelFloat& HostImage::AtFloat(A_long x, A_long y) {
  assert(depth_ == Depth::kFloat && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<PF_PixelFloat*>(Row(y))[x];
}
const PF_PixelFloat& HostImage::AtFloat(A_long x, A_long y) const {
  assert(depth_ == Depth::kFloat && x >= 0 && x < width() && y >= 0 && y < height());
  return reinterpret_cast<const PF_PixelFloat*>(Row(y))[x];
}

namespace {

// Writes value_at(x, y) into every pixel of the given type; a constant fill
// or a caller's function, without a call through std::function per pixel
// for the former.
template <typename Pixel, typename ValueAt>
void FillPixels(PF_EffectWorld& world, const ValueAt& value_at) {
  // Goes row by row, left to right, and stops at width, so padding keeps its bytes.
  for (A_long y = 0; y < world.height; ++y) {
    auto* row = reinterpret_cast<Pixel*>(static_cast<std::byte*>(world.data) +
                                         static_cast<std::ptrdiff_t>(y) * world.rowbytes);
    for (A_long x = 0; x < world.width; ++x) row[x] = value_at(x, y);
  }
}

}  // namespace

void HostImage::Fill(PF_Pixel value) {
  // Thrown in release builds too, as the pixel type sets the step through the row: a mismatch
  // would misread the layout or, with a larger type, run past the row's end.
  if (depth_ != Depth::k8) throw std::logic_error("HostImage: 8-bit fill of a deeper image");
  FillPixels<PF_Pixel>(world_, [value](A_long, A_long) { return value; });
}
void HostImage::Fill(PF_Pixel16 value) {
  if (!deep()) throw std::logic_error("HostImage: 16-bit fill of an image of another depth");
  FillPixels<PF_Pixel16>(world_, [value](A_long, A_long) { return value; });
}
void HostImage::Fill(PF_PixelFloat value) {
  if (depth_ != Depth::kFloat) throw std::logic_error("HostImage: float fill of an integer image");
  FillPixels<PF_PixelFloat>(world_, [value](A_long, A_long) { return value; });
}
void HostImage::Fill(const std::function<PF_Pixel(A_long x, A_long y)>& value_at) {
  if (depth_ != Depth::k8) throw std::logic_error("HostImage: 8-bit fill of a deeper image");
  FillPixels<PF_Pixel>(world_, value_at);
}
void HostImage::Fill16(const std::function<PF_Pixel16(A_long x, A_long y)>& value_at) {
  if (!deep()) throw std::logic_error("HostImage: 16-bit fill of an image of another depth");
  FillPixels<PF_Pixel16>(world_, value_at);
}
void HostImage::FillFloat(const std::function<PF_PixelFloat(A_long x, A_long y)>& value_at) {
  if (depth_ != Depth::kFloat) throw std::logic_error("HostImage: float fill of an integer image");
  FillPixels<PF_PixelFloat>(world_, value_at);
}

bool HostImage::PaddingIntact() const {
  // Padding starts right after the last pixel. Where rowbytes equals this, the inner loop has
  // nothing to look at and the result is true.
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
  // Rows are compared one at a time because the two images may have different padding and so
  // different row lengths.
  const std::size_t used = static_cast<std::size_t>(a.width()) * PixelBytes(a.depth());
  if (used == 0) return true;
  for (A_long y = 0; y < a.height(); ++y) {
    // Compares bytes, not numbers: float 0.0 and -0.0 count as different, and two NaNs with the
    // same bits as equal.
    if (std::memcmp(a.Row(y), b.Row(y), used) != 0) return false;
  }
  return true;
}

}  // namespace vox::image
