// The kept surfaces: one lock over a short list.
#include "ofx/surface_cache.h"

#include <algorithm>

#include "ofx/host_threads.h"

namespace vox::ofx {

// Callers hold mutex_. Get inserts a key only after failing to find it under the same lock, so a
// match is the only one.
SurfaceCache::Entries::iterator SurfaceCache::Find(const SurfaceKey& key) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const Entry& entry) { return entry.key == key; });
}

// Callers hold mutex_. Entries still being made are neither counted nor erased, so Get's iterator
// to its own stays valid. With five made and a count of 4, one pass erases the oldest and the next
// returns.
void SurfaceCache::KeepAtMost(std::size_t count) {
  for (;;) {
    std::size_t made = 0;
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->surface == nullptr) continue;
      ++made;
      if (oldest == entries_.end() || it->last_use < oldest->last_use) oldest = it;
    }
    if (made <= count) return;
    entries_.erase(oldest);
  }
}

OfxStatus SurfaceCache::Get(const SurfaceKey& key, const Compute& compute,
                            std::shared_ptr<const FrameSurface>& surface) {
  std::unique_lock lock(mutex_);
  // The wait gives up the lock and a failed making erases its entry, so the key is looked up
  // afresh after each one.
  for (auto found = Find(key); found != entries_.end(); found = Find(key)) {
    if (found->surface != nullptr) {
      found->last_use = ++uses_;
      surface = found->surface;
      return kOfxStatOK;
    }
    const RenderAtRest waiting;
    made_.wait(lock);
  }
  // Being made here; the list keeps the entry where it is until this ends.
  const auto making = entries_.insert(entries_.end(), Entry{key, nullptr, ++uses_});
  lock.unlock();
  std::shared_ptr<const FrameSurface> made;
  OfxStatus status = kOfxStatFailed;
  try {
    status = compute(made);
  } catch (...) {
    lock.lock();
    entries_.erase(making);
    made_.notify_all();
    throw;
  }
  // A null surface left in the list would read as still being made and keep later renders waiting.
  if (status == kOfxStatOK && made == nullptr) status = kOfxStatFailed;
  lock.lock();
  if (status == kOfxStatOK) {
    making->surface = made;
    // Stamped anew before the trim, so the surface just made is the newest and stays.
    making->last_use = ++uses_;
    KeepAtMost(kKeptSurfaces);
    surface = std::move(made);
  } else {
    entries_.erase(making);
  }
  made_.notify_all();
  return status;
}

void SurfaceCache::Purge() {
  std::lock_guard lock(mutex_);
  KeepAtMost(0);
}

}  // namespace vox::ofx
