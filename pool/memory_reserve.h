// Large zero-filled blocks kept for the next request. A frame's smoothing takes
// a few hundred kilobytes per worker and gives them back at its end; fresh
// memory faults in every page on first touch, and with many workers the faults
// and the unmapping contend in the kernel, which cost more than the passes
// themselves at small radii. Blocks are freed when the module is unloaded or
// the process exits, or when they are asked to be (FreeReservedMemory).
#pragma once

#include <cstddef>

namespace vox {

// Zero-filled memory of at least `bytes`, a kept block when one fits; null
// when the system has none.
void* TakeReservedMemory(std::size_t bytes);

// Keeps the block for a later request, or frees it when enough is kept.
void GiveBackReservedMemory(void* memory);

// Frees every kept block; blocks given back later are kept again.
void FreeReservedMemory();

// The bytes the kept blocks hold now.
std::size_t KeptReservedBytes();

}  // namespace vox
