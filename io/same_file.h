// Refusing a render whose output would overwrite one of its own sources.
#pragma once

#include <string>
#include <vector>

namespace vox::io {

// Throws RequestError when any output path (symlinks followed, hard links and
// other spellings included) is the same file as any source that exists.
void RefuseOverwritingSources(const std::vector<std::string>& sources,
                              const std::vector<std::string>& outputs);

}  // namespace vox::io
