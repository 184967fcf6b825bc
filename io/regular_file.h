// Files a request names for reading whole (configurations and the tables they
// point to): regular files of a bounded size, opened so that nothing blocks.
// A pipe could wait for a writer for ever and a device never end, so both are
// refused before a byte is read, as are directories and sockets; the size is
// taken from the open file itself, so what is checked is what is read.
#pragma once

#include <cstddef>
#include <string>

namespace vox::io {

// The whole of `path`. Throws FileError "PATH: CAUSE" when it cannot be
// opened, is no regular file or holds more than max_bytes.
std::string ReadRegularFile(const std::string& path, std::size_t max_bytes);

// The same checks for a file another library reads itself.
void CheckRegularFile(const std::string& path, std::size_t max_bytes);

}  // namespace vox::io
