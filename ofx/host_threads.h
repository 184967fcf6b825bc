// Rows of a frame spread over the host's threads through the multithread suite.
#pragma once

#include <functional>

#include "host_api/effect_api.h"
#include "ofx_api/ofx_multithread.h"

namespace vox::ofx {

// Calls body(row) once for each row in [begin, end) and returns when all are
// done. As many threads as the host has processors for take rows one at a
// time; when the host cannot start threads, the calling thread does every row.
void RunRowsOnHostThreads(const OfxMultiThreadSuiteV1& threads, A_long begin, A_long end,
                          const std::function<void(A_long row)>& body);

}  // namespace vox::ofx
