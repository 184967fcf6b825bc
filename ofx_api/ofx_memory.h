// The memory suite: host-managed allocations.
#pragma once

#include "ofx_api/ofx_core.h"

inline constexpr char kOfxMemorySuite[] = "OfxMemorySuite";

extern "C" {

struct OfxMemorySuiteV1 {
  // handle: an effect instance or null.
  OfxStatus (*memoryAlloc)(void* handle, std::size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
};

}  // extern "C"
