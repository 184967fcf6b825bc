// Loads an effect module from a file the way a host does and finds its entry.
#pragma once

#include <stdexcept>
#include <string>

#include "host_api/effect_api.h"

namespace vox::host {

class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Owns the loaded module; unloads it when destroyed. Throws ModuleError, with
// the system's reason, when the file cannot be loaded or exports no entry.
class ModuleLoader {
 public:
  static constexpr const char* kEntryName = "MainEntry";

  explicit ModuleLoader(const std::string& path);
  ~ModuleLoader();
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  PF_EntryFunc entry() const { return entry_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;  // the system's module handle
  PF_EntryFunc entry_ = nullptr;
};

}  // namespace vox::host
