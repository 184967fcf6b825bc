// voxamere: renders the effect from the command line through the software host.
#include "cli/command_line.h"
#include "cli/render_module.h"

int main(int argc, char** argv) {
  // The module parses the same words again and runs the render or the preview.
  const auto in_module = [&](const auto&) { return vox::cli::RunRenderModule(argc, argv); };
  return vox::cli::RunCommandLine(argc, argv, in_module, in_module);
}
