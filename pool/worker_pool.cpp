// The pool's protocol, written once over the operating-system layer.
#include "pool/worker_pool.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace vox {
namespace {

constexpr std::int32_t kSemaphoreMaximum = 1000;
// Returned when a step failed but the system reported no error code.
constexpr std::uint32_t kUnknownFailure = 1;

WorkerRecord* g_pool = nullptr;
std::atomic<std::int32_t> g_processor_limit{0};

std::uint32_t FailureStatus() {
  const std::uint32_t code = OsLastError();
  return code != 0 ? code : kUnknownFailure;
}

}  // namespace

std::int32_t ProcessorCount() {
  const std::int32_t limit = g_processor_limit.load(std::memory_order_relaxed);
  return limit > 0 ? limit : OsProcessorCount();
}

void SetProcessorLimit(std::int32_t limit) {
  g_processor_limit.store(limit > 0 ? limit : 0, std::memory_order_relaxed);
}

std::int16_t PoolSize(std::int32_t* count) {
  *count = ProcessorCount();
  return 0;
}

std::int32_t PostWorkerCommand(std::uint32_t thread_id, std::intptr_t command) {
  return OsPostThreadCommand(thread_id, kWorkerMessageId, command) ? 0 : 1;
}

std::int32_t GetWorkerCommand(std::intptr_t* command) {
  return OsGetThreadCommand(kWorkerMessageId, command) ? 0 : 1;
}

std::int32_t SignalWorker(WorkerRecord* record) {
  return OsReleaseSemaphore(record->semaphore, 1) ? 0 : 1;
}

std::int32_t WaitWorker(WorkerRecord* record) {
  switch (OsWaitSemaphore(record->semaphore, kOsInfinite)) {
    case kOsWaitSignalled:
      return 0;
    case kOsWaitAbandoned:
      return 2;
    case kOsWaitTimeout:
      return 3;
    default:
      return 1;
  }
}

std::uint32_t WorkerMain(void* record_address) {
  auto* record = static_cast<WorkerRecord*>(record_address);
  // Posts to a thread without a queue are lost; the creator waits for the first
  // signal before it posts anything.
  OsEnsureThreadQueue(kWorkerMessageId);
  SignalWorker(record);
  SignalWorker(record);
  bool quit = false;
  while (!quit) {
    std::intptr_t command = 0;
    if (GetWorkerCommand(&command) != 0) {
      // The queue is unusable: leave as if told to quit rather than run a job
      // that was never dispatched.
      quit = true;
    } else if (command == kWorkerCmdRun) {
      record->job(record->job_data);
    } else if (command == kWorkerCmdQuit) {
      quit = true;
    }
    SignalWorker(record);
  }
  return 0;
}

std::uint32_t PoolCreate(std::int32_t count) {
  if (count < 1) return kUnknownFailure;
  void* memory = OsAllocateFixed(static_cast<std::size_t>(count) * sizeof(WorkerRecord));
  if (memory == nullptr) return FailureStatus();
  g_pool = static_cast<WorkerRecord*>(memory);
  for (std::int32_t i = 0; i < count; ++i) new (&g_pool[i]) WorkerRecord{};

  std::uint32_t status = 0;
  for (std::int32_t i = 0; i < count && status == 0; ++i) {
    WorkerRecord* record = &g_pool[i];
    record->semaphore = OsCreateSemaphore(0, kSemaphoreMaximum);
    if (record->semaphore == nullptr) {
      status = FailureStatus();
      break;
    }
    record->thread = OsCreateThread(WorkerMain, record, &record->thread_id);
    if (record->thread == nullptr) {
      status = FailureStatus();
      break;
    }
    // First wait: the worker has its queue. Second: it has taken the start
    // command off it. Three signals against two waits leave the free token.
    WaitWorker(record);
    PostWorkerCommand(record->thread_id, kWorkerCmdStart);
    WaitWorker(record);
  }
  if (status != 0) PoolDestroy(count);
  return status;
}

void PoolDispatch(std::int32_t index, WorkerJob job, void* job_data) {
  WorkerRecord* record = &g_pool[index];
  record->job = job;
  record->job_data = job_data;
  PostWorkerCommand(record->thread_id, kWorkerCmdRun);
}

std::int32_t PoolWait(std::int32_t index) {
  return WaitWorker(&g_pool[index]);
}

std::int32_t PoolRelease(std::int32_t index) {
  return PostWorkerCommand(g_pool[index].thread_id, kWorkerCmdRelease);
}

void PoolDestroy(std::int32_t count) {
  if (g_pool == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) {
    WorkerRecord* record = &g_pool[i];
    if (record->thread_id != 0 && record->thread != nullptr) {
      PostWorkerCommand(record->thread_id, kWorkerCmdQuit);
      // Commands are handled in order: the first wait returns after the last
      // queued job (at once if the worker was free), the second after the quit.
      WaitWorker(record);
      WaitWorker(record);
    }
    if (record->semaphore != nullptr) OsCloseHandle(record->semaphore);
    if (record->thread != nullptr) OsCloseHandle(record->thread);
  }
  OsFreeFixed(g_pool);
  g_pool = nullptr;
}

void PoolReleaseReserves() {
  OsReleaseReserves();
}

WorkerRecord* PoolSlot() {
  return g_pool;
}

}  // namespace vox
