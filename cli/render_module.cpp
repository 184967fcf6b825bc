// The render module: the whole command line with the render behind it.
#include "cli/command_line.h"
#include "cli/errors.h"
#include "cli/preview_server.h"
#include "cli/render_job.h"

extern "C" __attribute__((visibility("default"))) int voxamere_render_main(int argc, char** argv) {
  return vox::cli::RunCommandLine(
      argc, argv,
      [](const vox::cli::RenderRequest& request) {
        vox::cli::RunRender(request);
        return vox::cli::kExitOk;
      },
      &vox::cli::RunPreview);
}
