// Rows of a frame spread over the host's threads through the multithread suite.
#pragma once

#include <functional>

#include "host_api/effect_api.h"
#include "ofx_api/ofx_multithread.h"

namespace vox::ofx {

// Calls body(row) once for each row in [begin, end) and returns when all are
// done. Threads take rows one at a time, as many as the host has processors
// for, shared among the renders at work; when the host cannot start threads,
// the calling thread does every row.
void RunRowsOnHostThreads(const OfxMultiThreadSuiteV1& threads, A_long begin, A_long end,
                          const std::function<void(A_long row)>& body);

// A render at work, for as long as it lives. Renders side by side (strips of
// a frame, frames at once) share the host's processors instead of each asking
// for all of them.
class RenderAtWork {
 public:
  RenderAtWork();
  ~RenderAtWork();
  RenderAtWork(const RenderAtWork&) = delete;
  RenderAtWork& operator=(const RenderAtWork&) = delete;
};

// Within a RenderAtWork: a render waiting for another one's work leaves its
// share of the processors to the others meanwhile.
class RenderAtRest {
 public:
  RenderAtRest();
  ~RenderAtRest();
  RenderAtRest(const RenderAtRest&) = delete;
  RenderAtRest& operator=(const RenderAtRest&) = delete;
};

}  // namespace vox::ofx
