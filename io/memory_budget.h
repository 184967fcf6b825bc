// How much memory a render may take, checked before a frame's images exist.
#pragma once

#include <cstdint>
#include <string>

namespace vox::io {

// The bytes this process can still allocate: the system's available memory,
// held to the address-space limit (ulimit -v) and the cgroup's limit.
std::uint64_t AvailableMemory();

// Under an address-space limit every thread's own malloc arena takes 64 MB
// of it, mostly never used; keeps the process to a few arenas there. Called
// before the job's threads start.
void FewArenasUnderAddressLimit();

// "1.5 GB", "730 MB": a size for a message.
std::string ReadableSize(std::uint64_t bytes);

// Throws FileError, giving the size needed, when `bytes` would not fit
// beside the stacks of the threads a render still starts.
void RefuseBeyondMemory(std::uint64_t bytes, const std::string& what);

}  // namespace vox::io
