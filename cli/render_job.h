// The render sub-command: one frame or a sequence, from files to files through
// the software host and the effect's entry point.
#pragma once

#include "cli/render_request.h"

namespace vox::cli {

// Checks the request (UsageError), then renders every frame (RenderError,
// naming the frame; with keep_going, naming every failed frame at the end).
void RunRender(const RenderRequest& request);

}  // namespace vox::cli
