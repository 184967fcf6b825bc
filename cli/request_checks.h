// What a render request must pass before any file is read: times the host can
// hold, frame patterns where frames are asked for, outputs that are no source
// and no other frame's.
#pragma once

#include <vector>

#include "cli/render_request.h"

namespace vox::cli {

// Throws UsageError naming the option at fault.
void CheckRequest(const RenderRequest& request);

// Every frame's files, so that no output of the list overwrites a source;
// throws io::RequestError.
void CheckOutputsAreNotSources(const RenderRequest& request, const std::vector<long>& frames);

// Every frame's output a file of its own, so that no frame replaces another's;
// throws io::RequestError.
void CheckFramesWriteTheirOwnFiles(const RenderRequest& request, const std::vector<long>& frames);

// -n: nothing is rendered while any output exists (RenderError).
void RefuseExisting(const RenderRequest& request, const std::vector<long>& frames);

}  // namespace vox::cli
