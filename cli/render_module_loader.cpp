// Finding and loading the render module.
#include "cli/render_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/errors.h"

namespace vox::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "voxamere-render.so";

// Beside the program in a build tree, under lib/voxamere once installed.
fs::path ModulePath() {
  char self[PATH_MAX + 1] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, PATH_MAX);
  const fs::path directory =
      n > 0 ? fs::path(std::string(self, static_cast<std::size_t>(n))).parent_path()
            : fs::path(".");
  const fs::path beside = directory / kModuleName;
  std::error_code error;
  if (fs::exists(beside, error)) return beside;
  return directory / ".." / "lib" / "voxamere" / kModuleName;
}

}  // namespace

int RunRenderModule(int argc, char** argv) {
  const fs::path path = ModulePath();
  // Never closed: the module's exit hooks and signal handlers stay in place
  // until the process ends.
  void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  RenderEntry entry =
      module != nullptr ? reinterpret_cast<RenderEntry>(::dlsym(module, kRenderEntry)) : nullptr;
  if (entry == nullptr) {
    const char* cause = ::dlerror();
    std::fprintf(stderr, "voxamere: cannot load the renderer's module %s: %s\n", path.c_str(),
                 cause != nullptr ? cause : "no entry point");
    return kExitFailed;
  }
  return entry(argc, argv);
}

}  // namespace vox::cli
