// The digests of the images an instance's renders hold at the moment. A host
// cannot change an image while a render holds it, so a render handed the same
// pixels meanwhile (the same address, bounds, row length and depth) takes the
// digest made for them instead of reading every pixel again: strips of a frame
// rendered at once digest its images once between them.
#pragma once

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>

#include "adapter/pixel_iteration.h"
#include "ofx/image_digest.h"
#include "ofx/images.h"

namespace vox::ofx {

class HeldDigests {
  struct Pixels {
    const void* data;
    std::array<int, 4> bounds;
    int row_bytes;
    PixelDepth depth;
    friend auto operator<=>(const Pixels&, const Pixels&) = default;
  };

 public:
  // A render's hold on one fetched image, to end before the image is released.
  class Hold {
   public:
    // The digest of the same pixels another render holds, made once: one
    // render makes it while the others wait.
    Hold(HeldDigests& digests, const FetchedImage& image, const adapter::RowRunner& rows);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    const ImageDigest& digest() const { return digest_; }

   private:
    void Leave();

    HeldDigests& digests_;
    Pixels pixels_;
    ImageDigest digest_;
  };

 private:
  struct Held {
    ImageDigest digest;
    bool made = false;
    bool making = false;
    int holders = 0;
  };

  std::mutex mutex_;
  std::condition_variable changed_;  // a digest made, or a making given up
  std::map<Pixels, Held> held_;
};

}  // namespace vox::ofx
