// The whole command line of voxamere, shared by the program and the render
// module it loads: the program parses and answers what needs no image
// library, and hands `render` to the module, which parses the same words again.
#pragma once

#include <functional>

#include "cli/preview_request.h"
#include "cli/render_request.h"

namespace vox::cli {

// Runs a parsed render; the process's exit status.
using RenderCommand = std::function<int(const RenderRequest&)>;

// Runs a parsed preview; the process's exit status.
using PreviewCommand = std::function<int(const PreviewRequest&)>;

// Parses, runs the command and prints one line for a failure; the exit status.
int RunCommandLine(int argc, char** argv, const RenderCommand& render,
                   const PreviewCommand& preview);

}  // namespace vox::cli
