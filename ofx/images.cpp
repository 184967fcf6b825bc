// Fetching, allocating and converting the images of one render.
#include "ofx/images.h"

#include <cstddef>

#include "ofx/pixel_convert.h"
#include "ofx/property_set.h"

namespace vox::ofx {
namespace {

// Moves pixels between the host's bottom-up images and the effect's top-down ones. FetchedImage
// holds a clip's image from Fetch until Release, and EffectImage owns a block of host memory with
// the record describing it. Import turns the first into the second before the effect works, and
// ExportWindow writes a part of the result back. Both go row by row through the runner they are
// given, each row touching only its own pixels of the target.
template <typename Pixel>
Pixel* OfxPixel(const FetchedImage& image, int x, int y) {
  // Rows are stepped in signed bytes, because a row length may be negative or padded. With bounds
  // starting at (10, 20) and 64-byte rows, pixel (12, 23) lies 192 bytes and then 2 pixels on.
  auto* row = static_cast<std::byte*>(image.data()) +
              static_cast<std::ptrdiff_t>(y - image.bounds().y1) * image.row_bytes();
  return reinterpret_cast<Pixel*>(row) + (x - image.bounds().x1);
}

template <typename Pixel>
Pixel* EffectRow(const PF_EffectWorld& world, A_long row) {
  return reinterpret_cast<Pixel*>(static_cast<std::byte*>(world.data) +
                                  static_cast<std::ptrdiff_t>(row) * world.rowbytes);
}

}  // namespace

PixelDepth ParseDepth(const std::string& name) {
  if (name == kOfxBitDepthByte) return PixelDepth::kByte;
  if (name == kOfxBitDepthShort) return PixelDepth::kShort;
  if (name == kOfxBitDepthFloat) return PixelDepth::kFloat;
  return PixelDepth::kNone;
}

FetchedImage::~FetchedImage() {
  Release();
}

// Clearing the handle makes a second call do nothing. Bounds and depth keep their old values, so
// only a null data() tells that no image is held.
void FetchedImage::Release() {
  if (handle_ != nullptr) static_cast<void>(suites_.effect->clipReleaseImage(handle_));
  handle_ = nullptr;
  data_ = nullptr;
}

OfxStatus FetchedImage::Fetch(OfxImageClipHandle clip, OfxTime time) {
  // An image from an earlier call goes back first, so one object can fetch repeatedly.
  Release();
  OfxPropertySetHandle handle = nullptr;
  // The null region leaves the extent to the host.
  if (const OfxStatus status = suites_.effect->clipGetImage(clip, time, nullptr, &handle);
      status != kOfxStatOK) {
    return status;
  }
  if (handle == nullptr) return kOfxStatFailed;
  // Held before the checks, so that the Release on a bad format gives it back.
  handle_ = handle;
  const PropertySet image(*suites_.property, handle);
  void* data = nullptr;
  OfxRectI bounds{};
  int row_bytes = 0;
  const bool read = image.GetPointer(kOfxImagePropData, &data) == kOfxStatOK &&
                    image.GetInts(kOfxImagePropBounds, &bounds.x1, 4) == kOfxStatOK &&
                    image.GetInt(kOfxImagePropRowBytes, &row_bytes) == kOfxStatOK;
  const PixelDepth depth = ParseDepth(image.String(kOfxImageEffectPropPixelDepth));
  const bool rgba = image.String(kOfxImageEffectPropComponents) == kOfxImageComponentRGBA;
  // Past this test width and height are at least 1, and the members below are set only then.
  if (!read || !rgba || depth == PixelDepth::kNone || data == nullptr || bounds.x2 <= bounds.x1 ||
      bounds.y2 <= bounds.y1) {
    Release();
    return kOfxStatErrImageFormat;
  }
  // Square without a ratio; the render refuses one it cannot use.
  double aspect = 1.0;
  if (image.GetDouble(kOfxImagePropPixelAspectRatio, &aspect) != kOfxStatOK) aspect = 1.0;
  data_ = data;
  bounds_ = bounds;
  row_bytes_ = row_bytes;
  depth_ = depth;
  pixel_aspect_ = aspect;
  return kOfxStatOK;
}

EffectImage::~EffectImage() {
  if (memory_ != nullptr) static_cast<void>(suites_.memory->memoryFree(memory_));
}

OfxStatus EffectImage::Allocate(A_long width, A_long height, std::size_t pixel_bytes,
                                PF_WorldFlags flags) {
  // Five 4-byte pixels take 20 bytes: (20 + 15) / 16 * 16 gives rows of 32.
  const std::size_t row = (static_cast<std::size_t>(width) * pixel_bytes + 15) / 16 * 16;
  void* memory = nullptr;
  // The new block is obtained before the old one is freed, so a failure leaves the earlier image
  // as it was.
  if (suites_.memory->memoryAlloc(instance_, row * static_cast<std::size_t>(height), &memory) !=
          kOfxStatOK ||
      memory == nullptr) {
    return kOfxStatErrMemory;
  }
  if (memory_ != nullptr) static_cast<void>(suites_.memory->memoryFree(memory_));
  memory_ = memory;
  world_ = PF_EffectWorld{};
  world_.world_flags = flags;
  world_.data = memory;
  world_.rowbytes = static_cast<A_long>(row);
  world_.width = width;
  world_.height = height;
  world_.pix_aspect_ratio = {1, 1};
  return kOfxStatOK;
}

template <typename Pixels>
void Import(const FetchedImage& from, PF_EffectWorld& to, const adapter::RowRunner& rows) {
  const OfxRectI& b = from.bounds();
  rows(0, to.height, [&](A_long row) {
    // With y from 10 up to 14, effect row 0 reads y 13 and row 3 reads y 10.
    const auto* src = OfxPixel<typename Pixels::Ofx>(from, b.x1, b.y2 - 1 - row);
    auto* dst = EffectRow<typename Pixels::Effect>(to, row);
    for (A_long x = 0; x < to.width; ++x) dst[x] = Pixels::ToEffect(src[x]);
  });
}

template <typename Pixels>
void ExportWindow(const PF_EffectWorld& from, const OfxRectI& from_bounds, const FetchedImage& to,
                  const OfxRectI& window, const adapter::RowRunner& rows) {
  // The runner counts in OpenFX rows here, which may be negative.
  rows(window.y1, window.y2, [&](A_long y) {
    // For bounds (0, 0, 100, 50) and a window starting at x 20, y 40 reads effect row 9 from pixel
    // 20 on.
    const auto* src = EffectRow<typename Pixels::Effect>(from, from_bounds.y2 - 1 - y) +
                      (window.x1 - from_bounds.x1);
    auto* dst = OfxPixel<typename Pixels::Ofx>(to, window.x1, y);
    for (int x = 0; x < window.x2 - window.x1; ++x) dst[x] = Pixels::ToOfx(src[x]);
  });
}

// The template bodies live in this file, so other files can use only the pixel types instantiated
// here; a new type needs its own pair.
template void Import<BytePixels>(const FetchedImage&, PF_EffectWorld&, const adapter::RowRunner&);
template void Import<ShortPixels>(const FetchedImage&, PF_EffectWorld&, const adapter::RowRunner&);
template void ExportWindow<BytePixels>(const PF_EffectWorld&, const OfxRectI&, const FetchedImage&,
                                       const OfxRectI&, const adapter::RowRunner&);
template void ExportWindow<ShortPixels>(const PF_EffectWorld&, const OfxRectI&, const FetchedImage&,
                                        const OfxRectI&, const adapter::RowRunner&);

template void Import<FloatPixels>(const FetchedImage&, PF_EffectWorld&, const adapter::RowRunner&);
template void ExportWindow<FloatPixels>(const PF_EffectWorld&, const OfxRectI&, const FetchedImage&,
                                        const OfxRectI&, const adapter::RowRunner&);

}  // namespace vox::ofx
