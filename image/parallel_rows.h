// Runs a body once per row over threads; the one place that picks the threading library.
#pragma once

#include <functional>

#include "host_api/effect_api.h"

namespace vox::image {

// Calls body(row) for each row in [begin, end), on up to max_threads threads
// (0: every core). Returns when every row is done.
void ParallelRows(A_long begin, A_long end, int max_threads,
                  const std::function<void(A_long row)>& body);

}  // namespace vox::image
