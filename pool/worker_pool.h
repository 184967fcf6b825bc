// The worker pool: one thread per processor, each fed through its own command
// queue and paired with a counting semaphore that says when it is free.
//
// Free token: between operations a free worker's semaphore holds exactly 1. The
// caller takes it (PoolWait) before giving the worker anything and the worker
// gives it back after handling the message, so a worker never has more than one
// job outstanding and its record never changes under a running job. There are no
// locks: the queues and semaphores are the only synchronisation.
//
// Use: PoolSize, cap, PoolCreate; any number of PoolWait(i) + PoolDispatch(i, ...)
// pairs; a barrier is PoolWait(i) + PoolRelease(i) for every worker; finally
// PoolDestroy with the count given to PoolCreate. The pool lives in one
// process-wide slot, so its users must not overlap.
#pragma once

#include <cstdint>

#include "pool/pool_os.h"

namespace vox {

using WorkerJob = std::int32_t (*)(void* job_data);

struct WorkerRecord {
  ThreadHandle thread;        // null until created
  std::uint32_t thread_id;    // 0 until created; commands are addressed by it
  SemaphoreHandle semaphore;  // initial count 0, maximum 1000
  WorkerJob job;
  void* job_data;
};

inline constexpr std::uint32_t kWorkerMessageId = 1801;

enum WorkerCommand : std::intptr_t {
  kWorkerCmdStart = 1,    // sent once at start-up; no action
  kWorkerCmdRun = 2,      // call job(job_data)
  kWorkerCmdQuit = 3,     // leave the message loop
  kWorkerCmdRelease = 5,  // sent after a barrier; no action
};

// The system's processor count, or the limit when one is set.
std::int32_t ProcessorCount();
// Process-wide: a host asked to use n threads sets n, 0 gives the system's
// count back. Set it while no pool exists.
void SetProcessorLimit(std::int32_t limit);
// Always 0; writes ProcessorCount to count. The caller applies its own cap.
std::int16_t PoolSize(std::int32_t* count);
// 0, or the nonzero error code of the first step that failed; the slot is null
// again after a failure.
std::uint32_t PoolCreate(std::int32_t count);
// The caller holds worker index's token (PoolWait).
void PoolDispatch(std::int32_t index, WorkerJob job, void* job_data);
// Blocks until worker index is free and takes its token; WaitWorker's result.
std::int32_t PoolWait(std::int32_t index);
// Posts the release command; with the caller holding the token, the worker is
// free again once it has handled it (the second half of a barrier).
std::int32_t PoolRelease(std::int32_t index);
// Waits for every queued job, stops the workers and frees everything PoolCreate
// made; does nothing when the slot is null.
void PoolDestroy(std::int32_t count);

// For a module whose host has done with it but keeps it loaded: gives back the
// threads and memory kept between pools; once it returns no thread of the pool
// runs. No pool may exist.
void PoolReleaseReserves();

// The process-wide slot: the record array, or null when no pool exists.
WorkerRecord* PoolSlot();

// Building blocks: 0 on success, 1 on failure unless stated.
std::int32_t PostWorkerCommand(std::uint32_t thread_id, std::intptr_t command);
std::int32_t GetWorkerCommand(std::intptr_t* command);
std::int32_t SignalWorker(WorkerRecord* record);
// 0 signalled, 2 abandoned, 3 timed out, 1 anything else.
std::int32_t WaitWorker(WorkerRecord* record);
// The thread procedure; record is the worker's WorkerRecord. Returns 0.
std::uint32_t WorkerMain(void* record);

}  // namespace vox
