// OpenEXR headers whose attributes claim more bytes than the file holds.
//
// The decoder allocates an attribute's value at the size its header gives,
// before reading it: a few hundred damaged bytes may claim gigabytes. The
// sizes are checked against the file first; anything else odd in a header is
// left to the decoder to refuse.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vox::io {

// Throws FileError naming the file when an attribute of an OpenEXR header
// (of any part) is larger than what follows it; other files pass. Each data
// window found goes to `check_size`, which may throw too.
void RefuseOversizedExrAttributes(
    const std::string& path,
    const std::function<void(std::int64_t width, std::int64_t height)>& check_size);

}  // namespace vox::io
