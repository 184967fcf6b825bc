// Refusing a render whose output would overwrite one of its own sources, or
// whose frames would overwrite each other.
#pragma once

#include <string>
#include <vector>

namespace vox::io {

// Throws RequestError when any output path (symlinks followed, hard links and
// other spellings included) is the same file as any source that exists.
void RefuseOverwritingSources(const std::vector<std::string>& sources,
                              const std::vector<std::string>& outputs);

// Throws RequestError when two outputs are one file: the same file once
// symlinks and `..` are resolved, or hard links of one, whether or not it
// exists yet.
void RefuseSharedOutputs(const std::vector<std::string>& outputs);

}  // namespace vox::io
