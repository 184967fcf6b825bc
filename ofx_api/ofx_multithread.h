// The multithread suite: the host's threads for work inside one action.
#pragma once

#include "ofx_api/ofx_core.h"

inline constexpr char kOfxMultiThreadSuite[] = "OfxMultiThreadSuite";

extern "C" {

struct OfxMutex;
using OfxMutexHandle = OfxMutex*;

using OfxThreadFunctionV1 = void(unsigned int threadIndex, unsigned int threadMax, void* customArg);

struct OfxMultiThreadSuiteV1 {
  // Runs func on exactly nThreads threads and returns when all have finished;
  // kOfxStatErrExists when called from one of those threads.
  OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
  // The processors the host gives such threads.
  OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
  OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
  int (*multiThreadIsSpawnedThread)();
  OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
  OfxStatus (*mutexDestroy)(OfxMutexHandle mutex);
  OfxStatus (*mutexLock)(OfxMutexHandle mutex);
  OfxStatus (*mutexUnLock)(OfxMutexHandle mutex);
  OfxStatus (*mutexTryLock)(OfxMutexHandle mutex);
};

}  // extern "C"
