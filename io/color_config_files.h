// A colour configuration and every file it names (the tables of its
// transforms), checked before the colour library opens any of them: each a
// regular file of a bounded size, so that a pipe never blocks the renderer
// and a device or a huge table never fills its memory.
#pragma once

#include <cstddef>
#include <string>

namespace vox::io {

// Configurations larger than this are refused before they are read.
inline constexpr std::size_t kMaxColorConfigBytes = std::size_t{16} << 20;
// Lookup tables larger than this are refused before they are read: a 65-point
// cube written as text takes about 7 MB, one of 129 points 58 MB.
inline constexpr std::size_t kMaxColorTableBytes = std::size_t{64} << 20;

// Reads and parses the configuration at `path` and checks every file its
// transforms name that can be found; a missing one is left to the colour
// library, which names it when a conversion needs it. Throws RequestError
// "OPTION PATH: CAUSE", naming the file and the cause.
void CheckColorConfig(const std::string& path, const std::string& option);

// A colour library's message on one line.
std::string OneLine(const std::string& text);

}  // namespace vox::io
