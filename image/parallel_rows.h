// Runs a body once per row over threads; the one place that picks the threading library.
#pragma once

#include <functional>
#include <memory>

#include "host_api/effect_api.h"

namespace vox::image {

// Calls body(row) for each row in [begin, end), on up to max_threads threads
// (0: as many as the enclosing WithinThreads, else the process's limit).
// Returns when every row is done.
void ParallelRows(A_long begin, A_long end, int max_threads,
                  const std::function<void(A_long row)>& body);

// Runs work with every ParallelRows inside it on at most `threads` threads,
// the calling one included.
void WithinThreads(int threads, const std::function<void()>& work);

// The most threads the loops of the whole process use while it lives (the
// thread library's own limit); never more than this, whatever a loop asks.
class ThreadLimit {
 public:
  explicit ThreadLimit(int threads);
  ~ThreadLimit();
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

  // The limit in force in the process: the innermost ThreadLimit's, else
  // the processors the library sees.
  static int Current();

 private:
  struct Control;
  std::unique_ptr<Control> control_;
};

}  // namespace vox::image
