// Held pixels under one lock; the digest itself is made outside it.
#include "ofx/held_digests.h"

#include "ofx/host_threads.h"

namespace vox::ofx {

HeldDigests::Hold::Hold(HeldDigests& digests, const FetchedImage& image,
                        const adapter::RowRunner& rows)
    : digests_(digests),
      pixels_{image.data(),
              {image.bounds().x1, image.bounds().y1, image.bounds().x2, image.bounds().y2},
              image.row_bytes(),
              image.depth()} {
  std::unique_lock lock(digests_.mutex_);
  Held& held = digests_.held_[pixels_];
  ++held.holders;
  while (!held.made) {
    if (held.making) {
      const RenderAtRest waiting;
      digests_.changed_.wait(lock);
      continue;
    }
    held.making = true;
    lock.unlock();
    ImageDigest made;
    try {
      made = DigestOf(image, rows);
    } catch (...) {
      lock.lock();
      held.making = false;
      digests_.changed_.notify_all();
      lock.unlock();
      Leave();
      throw;
    }
    lock.lock();
    held.digest = made;
    held.making = false;
    held.made = true;
    digests_.changed_.notify_all();
  }
  digest_ = held.digest;
}

HeldDigests::Hold::~Hold() {
  Leave();
}

// The last render to let go of the pixels forgets their digest: the host may
// give them other contents from then on.
void HeldDigests::Hold::Leave() {
  std::lock_guard lock(digests_.mutex_);
  const auto held = digests_.held_.find(pixels_);
  if (--held->second.holders == 0) digests_.held_.erase(held);
}

}  // namespace vox::ofx
