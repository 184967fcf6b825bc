// A caller's request that a decode or an encode stop, polled at every strip, so
// that a frame of any size stops within the time of one strip. What was half
// read or half encoded is dropped; Stopped says so, and is no failure of the file.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

namespace vox::io {

// Set from anywhere, a signal handler included; a null flag never stops.
using StopFlag = const std::atomic<bool>*;

class Stopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline bool StopAsked(StopFlag stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Throws Stopped, naming what stopped, once `stop` is set.
inline void StopIfAsked(StopFlag stop, const std::string& what) {
  if (StopAsked(stop)) throw Stopped("stopped " + what);
}

}  // namespace vox::io
