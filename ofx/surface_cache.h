// One computed surface per frame for all the renders of it: tiles, strips and
// renders side by side of the same frame share the input in the effect's form
// and the smoothed height field instead of each making its own. An instance
// keeps a few frames' surfaces and gives them back when it is destroyed or
// the host asks it to purge its caches.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "ofx/image_digest.h"
#include "ofx/images.h"

namespace vox::ofx {

// Everything a frame's surface and input follow from: a stale surface would
// be a wrong picture.
struct SurfaceKey {
  OfxTime time = 0;
  PixelDepth depth = PixelDepth::kNone;
  // The parameters the height field reads, as the effect reads them.
  A_long property = 0;
  PF_Fixed softness = 0;
  PF_Fixed cut_away = 0;
  double render_scale_x = 1.0;
  double render_scale_y = 1.0;
  double pixel_aspect = 1.0;
  ImageDigest source;
  ImageDigest drop;  // empty when the drop clip is not connected
  friend bool operator==(const SurfaceKey&, const SurfaceKey&) = default;
};

// A frame's surface, read by every render of the frame and written by none.
struct FrameSurface {
  FrameSurface(const HostSuites& suites, OfxImageEffectHandle instance)
      : input(suites, instance), heights(suites, instance) {}
  EffectImage input;    // the source clip's image in the effect's form
  EffectImage heights;  // the smoothed height field
  bool drawn = false;   // false: the drop layer had no pixels, the frame stays transparent
};

class SurfaceCache {
 public:
  // Makes a surface; a failure is reported to its own render and answered here.
  using Compute = std::function<OfxStatus(std::shared_ptr<const FrameSurface>& made)>;

  // The surface for key: one kept, the one another render is making (waited
  // for), or one made here with `compute` and kept. A render that waited for
  // a making that failed makes its own.
  OfxStatus Get(const SurfaceKey& key, const Compute& compute,
                std::shared_ptr<const FrameSurface>& surface);

  // Gives back every kept surface; a surface still being made is kept for the
  // renders waiting for it, and one still in use goes when its last render ends.
  void Purge();

  // At most this many made surfaces are kept: the least recently used goes first.
  static constexpr std::size_t kKeptSurfaces = 4;

 private:
  struct Entry {
    SurfaceKey key;
    std::shared_ptr<const FrameSurface> surface;  // null while it is being made
    std::uint64_t last_use = 0;
  };
  using Entries = std::list<Entry>;

  Entries::iterator Find(const SurfaceKey& key);
  void KeepAtMost(std::size_t count);

  std::mutex mutex_;
  std::condition_variable made_;  // a making has ended, well or not
  Entries entries_;
  std::uint64_t uses_ = 0;
};

}  // namespace vox::ofx
