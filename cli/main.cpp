// voxamere: renders the effect from the command line through the software host.
#include "cli/command_line.h"
#include "cli/render_module.h"

int main(int argc, char** argv) {
  return vox::cli::RunCommandLine(argc, argv, [&](const vox::cli::RenderRequest&) {
    return vox::cli::RunRenderModule(argc, argv);
  });
}
