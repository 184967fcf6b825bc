// Why a file could not be read or written, in words that say what to do.
#pragma once

#include <string>

namespace vox::cli {

// The cause behind an errno value: a full disk or quota says to make room, a
// symlink loop, a permission or a file size limit says so; anything else is
// the system's own text.
std::string FileCause(int error_number);

}  // namespace vox::cli
