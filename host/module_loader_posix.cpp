// Module loading with dlopen / dlsym.
#include <dlfcn.h>

#include <cstring>

#include "host/module_loader.h"

namespace vox::host {
namespace {

std::string LastError() {
  const char* reason = dlerror();
  return reason ? reason : "unknown reason";
}

}  // namespace

ModuleLoader::ModuleLoader(const std::string& path) : path_(path) {
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw ModuleError("cannot load " + path + ": " + LastError());
  dlerror();
  void* symbol = dlsym(handle_, kEntryName);
  if (symbol == nullptr) {
    const std::string reason = LastError();
    dlclose(handle_);
    throw ModuleError(path + " exports no " + kEntryName + ": " + reason);
  }
  // Object and function pointers share a representation on every system dlsym serves.
  static_assert(sizeof symbol == sizeof entry_);
  std::memcpy(&entry_, &symbol, sizeof entry_);
}

ModuleLoader::~ModuleLoader() {
  dlclose(handle_);
}

}  // namespace vox::host
