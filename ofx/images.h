// The images of one render: host images fetched from clips, and the effect's
// own top-down images in host memory, each given back on every path.
//
// OpenFX images run bottom-up: pixel (x, y) of bounds (x1, y1, x2, y2) lies at
// data + (y - y1) * row_bytes + (x - x1) * pixel size. The effect's images run
// top-down from the top-left pixel of the same bounds: effect row r is OpenFX
// row y2 - 1 - r.
#pragma once

#include <string>

#include "adapter/pixel_iteration.h"
#include "host_api/effect_api.h"
#include "ofx/host_suites.h"

namespace vox::ofx {

enum class PixelDepth { kNone, kByte, kShort, kFloat };
PixelDepth ParseDepth(const std::string& name);

class FetchedImage {
 public:
  explicit FetchedImage(const HostSuites& suites) : suites_(suites) {}
  ~FetchedImage();
  FetchedImage(const FetchedImage&) = delete;
  FetchedImage& operator=(const FetchedImage&) = delete;

  // The whole image at time. kOfxStatErrImageFormat for an image that is not
  // RGBA or has no pixels; nothing is held after a failure.
  OfxStatus Fetch(OfxImageClipHandle clip, OfxTime time);

  void* data() const { return data_; }
  const OfxRectI& bounds() const { return bounds_; }
  int row_bytes() const { return row_bytes_; }
  PixelDepth depth() const { return depth_; }
  double pixel_aspect() const { return pixel_aspect_; }
  int width() const { return bounds_.x2 - bounds_.x1; }
  int height() const { return bounds_.y2 - bounds_.y1; }

 private:
  void Release();

  const HostSuites& suites_;
  OfxPropertySetHandle handle_ = nullptr;
  void* data_ = nullptr;
  OfxRectI bounds_{};
  int row_bytes_ = 0;
  PixelDepth depth_ = PixelDepth::kNone;
  double pixel_aspect_ = 1.0;
};

class EffectImage {
 public:
  EffectImage(const HostSuites& suites, OfxImageEffectHandle instance)
      : suites_(suites), instance_(instance) {}
  ~EffectImage();
  EffectImage(const EffectImage&) = delete;
  EffectImage& operator=(const EffectImage&) = delete;

  // Rows rounded up to 16 bytes; pixels not cleared. kOfxStatErrMemory when
  // the host has no memory for it.
  OfxStatus Allocate(A_long width, A_long height, std::size_t pixel_bytes, PF_WorldFlags flags);
  PF_EffectWorld& world() { return world_; }
  const PF_EffectWorld& world() const { return world_; }

 private:
  const HostSuites& suites_;
  OfxImageEffectHandle instance_;
  void* memory_ = nullptr;
  PF_EffectWorld world_{};
};

// Converts the whole fetched image into an effect image of its size, rows
// spread by `rows`.
template <typename Pixels>
void Import(const FetchedImage& from, PF_EffectWorld& to, const adapter::RowRunner& rows);
// Writes the window (OpenFX pixels, inside both bounds) of an effect image
// whose bounds are from_bounds into the fetched image.
template <typename Pixels>
void ExportWindow(const PF_EffectWorld& from, const OfxRectI& from_bounds, const FetchedImage& to,
                  const OfxRectI& window, const adapter::RowRunner& rows);

}  // namespace vox::ofx
