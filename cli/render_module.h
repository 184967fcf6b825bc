// The render command lives in a module of its own, loaded only when a render
// is asked for: the image libraries it links take far longer to load than the
// rest of the program runs, so --version, params, about and frames stay quick.
#pragma once

namespace vox::cli {

// The module's entry point, by its C name.
inline constexpr const char* kRenderEntry = "voxamere_render_main";
using RenderEntry = int (*)(int argc, char** argv);

// Loads the module beside the program (or in ../lib/voxamere) and runs the
// command line through it; the exit status, or a one-line failure to load.
int RunRenderModule(int argc, char** argv);

}  // namespace vox::cli
