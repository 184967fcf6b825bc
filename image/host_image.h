// An image the host owns: 8-bit, 16-bit or float pixels behind a PF_EffectWorld.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "image/pixel_depth.h"
#include "host_api/effect_api.h"

namespace vox::image {

using Depth = PixelDepth;

std::size_t PixelBytes(Depth depth);

// Rows may carry padding past the last pixel; the padding is filled with
// kPaddingByte so that writes beyond a row's pixels can be detected.
class HostImage {
 public:
  static constexpr std::uint8_t kPaddingByte = 0xA5;

  // row_padding: extra bytes per row, rounded up to a whole pixel; every pixel
  // byte starts as pixel_byte. Zero pixels without padding come as the
  // system's zeroed pages, whose memory is only taken when a row is touched.
  HostImage(A_long width, A_long height, Depth depth = Depth::k8, std::size_t row_padding = 0,
            std::uint8_t pixel_byte = 0);
  HostImage(HostImage&&) noexcept = default;
  HostImage& operator=(HostImage&&) noexcept = default;
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;

  // A copy with the same size, depth, padding and pixels.
  HostImage Clone() const;

  // Pixels left unset and untouched, for a reader that fills every one: the
  // memory of a row is only taken when the row is written. Padding, if any, is
  // left to WriteRows as well.
  static HostImage ForOverwrite(A_long width, A_long height, Depth depth,
                                std::size_t row_padding = 0);

  // Rows begin..end-1 written as the constructor writes them: every pixel byte
  // as pixel_byte, the padding as kPaddingByte (past the last row too), so
  // that a host can spread the rows of a new image over its threads.
  void WriteRows(A_long begin, A_long end, std::uint8_t pixel_byte);

  // The record handed to the effect; data points into this image.
  PF_EffectWorld& world() { return world_; }
  const PF_EffectWorld& world() const { return world_; }

  A_long width() const { return world_.width; }
  A_long height() const { return world_.height; }
  A_long rowbytes() const { return world_.rowbytes; }
  Depth depth() const { return depth_; }
  bool deep() const { return depth_ == Depth::k16; }

  // Typed access; the pixel type must match the depth (checked in debug builds).
  PF_Pixel& At8(A_long x, A_long y);
  const PF_Pixel& At8(A_long x, A_long y) const;
  PF_Pixel16& At16(A_long x, A_long y);
  const PF_Pixel16& At16(A_long x, A_long y) const;
  PF_PixelFloat& AtFloat(A_long x, A_long y);
  const PF_PixelFloat& AtFloat(A_long x, A_long y) const;

  void Fill(PF_Pixel value);
  void Fill(PF_Pixel16 value);
  void Fill(PF_PixelFloat value);
  void Fill(const std::function<PF_Pixel(A_long x, A_long y)>& value_at);
  void Fill16(const std::function<PF_Pixel16(A_long x, A_long y)>& value_at);
  void FillFloat(const std::function<PF_PixelFloat(A_long x, A_long y)>& value_at);

  // Whether every padding byte still holds kPaddingByte.
  bool PaddingIntact() const;

 private:
  friend bool SamePixels(const HostImage& a, const HostImage& b);
  enum class Start { kUnset, kZeroed };
  HostImage(A_long width, A_long height, Depth depth, std::size_t row_padding, Start start);
  std::byte* Row(A_long y) const;
  // The padding of the last storage word, past the last row.
  void WriteTail();

  struct FreeStorage {
    void operator()(std::uint64_t* words) const noexcept;
  };

  Depth depth_;
  std::size_t bytes_ = 0;
  std::unique_ptr<std::uint64_t[], FreeStorage> storage_;  // 8-byte aligned for float reuse
  PF_EffectWorld world_{};
};

// Pixels equal (padding ignored); false when sizes or depths differ.
bool SamePixels(const HostImage& a, const HostImage& b);

}  // namespace vox::image
