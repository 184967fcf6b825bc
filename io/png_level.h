// The zlib level PNG files are written at unless --png-level says otherwise.
// Level 2 is about as fast as 1 and a few percent smaller; the levels above it
// take several times longer for files a few percent smaller still.
#pragma once

namespace vox::io {

inline constexpr int kDefaultPngLevel = 2;

}  // namespace vox::io
