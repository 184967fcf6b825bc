// Checking the preview's command line through the render's own checks.
#include "cli/preview_request.h"

#include "cli/cli_options.h"
#include "cli/preview_command.h"

namespace vox::cli {

PreviewRequest ToPreviewRequest(const CliOptions& options) {
  PreviewRequest request;
  request.input = options.input;
  request.drop = options.drop;
  request.comp = options.comp;
  request.sets = options.sets;
  request.frames = options.frames;
  request.fps = options.fps;
  request.port = options.port;
  CliOptions as_render = options;
  as_render.output = kPreviewOutput;
  request.render = ToRequest(as_render);
  return request;
}

}  // namespace vox::cli
