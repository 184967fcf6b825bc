// How much memory a render may take, checked before a frame's images exist.
#pragma once

#include <cstdint>
#include <string>

namespace vox::io {

// The bytes this process can still allocate: the system's available memory,
// held to the address-space limit (ulimit -v) and the cgroup's limit.
std::uint64_t AvailableMemory();

// "1.5 GB", "730 MB": a size for a message.
std::string ReadableSize(std::uint64_t bytes);

// Throws FileError, giving the size needed, when `bytes` would not fit.
void RefuseBeyondMemory(std::uint64_t bytes, const std::string& what);

}  // namespace vox::io
