// Bounded looking before a thread goes to sleep, for hand-offs that are usually
// only microseconds away while a wake-up costs tens of them.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace vox {

// Lets the core run its sibling while a waiter looks again.
inline void PauseCore() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// Looks until ready() or `looking` has passed. Between looks the waiter pauses
// its core, then yields it, since the thread it waits for may have been started
// or woken on this very core. The looking is bounded in time, not in yields,
// so that under load a waiter costs little CPU.
template <typename Ready>
void LookBeforeSleeping(Ready ready, std::chrono::microseconds looking) {
  constexpr int kMostPausesPerLook = 64;
  const auto until = std::chrono::steady_clock::now() + looking;
  for (int pauses = 1; !ready(); pauses = std::min(2 * pauses, kMostPausesPerLook)) {
    for (int i = 0; i < pauses; ++i) PauseCore();
    std::this_thread::yield();
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace vox
