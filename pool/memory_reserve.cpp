// Kept blocks: each carries its capacity in a header before the memory it hands out.
#include "pool/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <type_traits>

namespace vox {
namespace {

// The header keeps the memory as aligned as the system's allocation is.
struct alignas(alignof(std::max_align_t)) BlockHeader {
  std::size_t capacity;  // bytes after the header
};

// Small blocks come from the heap quickly anyway.
constexpr std::size_t kSmallestKept = 64 * 1024;
// Enough for every worker's scratch of an 8K frame.
constexpr std::size_t kMostKeptBytes = 64u * 1024 * 1024;
constexpr std::size_t kMostKeptBlocks = 64;

// Nothing to destroy: memory may still be given back after every static is
// gone, and an unloaded module leaves no object of it behind.
struct Reserve {
  std::mutex mutex;
  BlockHeader* kept[kMostKeptBlocks];
  std::size_t count;
  std::size_t kept_bytes;
  bool ended;
};
static_assert(std::is_trivially_destructible_v<Reserve>);
Reserve g_reserve;

// A child forked while another thread holds the lock would never see it free.
struct ForkSafety {
  ForkSafety() {
    pthread_atfork([] { g_reserve.mutex.lock(); }, [] { g_reserve.mutex.unlock(); },
                   [] { g_reserve.mutex.unlock(); });
  }
};
ForkSafety g_fork_safety;

void FreeKept() {
  for (std::size_t i = 0; i < g_reserve.count; ++i) std::free(g_reserve.kept[i]);
  g_reserve.count = 0;
  g_reserve.kept_bytes = 0;
}

struct ReserveEnd {
  ~ReserveEnd() {
    std::lock_guard lock(g_reserve.mutex);
    g_reserve.ended = true;
    FreeKept();
  }
};
ReserveEnd g_reserve_end;

BlockHeader* HeaderOf(void* memory) {
  return static_cast<BlockHeader*>(memory) - 1;
}

// The smallest kept block that fits without wasting more than half of it.
BlockHeader* TakeKept(std::size_t bytes) {
  std::lock_guard lock(g_reserve.mutex);
  std::size_t best = g_reserve.count;
  for (std::size_t i = 0; i < g_reserve.count; ++i) {
    const std::size_t capacity = g_reserve.kept[i]->capacity;
    if (capacity >= bytes && capacity / 2 <= bytes &&
        (best == g_reserve.count || capacity < g_reserve.kept[best]->capacity)) {
      best = i;
    }
  }
  if (best == g_reserve.count) return nullptr;
  BlockHeader* block = g_reserve.kept[best];
  g_reserve.kept[best] = g_reserve.kept[--g_reserve.count];
  g_reserve.kept_bytes -= block->capacity;
  return block;
}

}  // namespace

void* TakeReservedMemory(std::size_t bytes) {
  if (bytes >= kSmallestKept) {
    if (BlockHeader* block = TakeKept(bytes)) {
      std::memset(block + 1, 0, bytes);
      return block + 1;
    }
  }
  if (bytes > static_cast<std::size_t>(-1) - sizeof(BlockHeader)) return nullptr;
  auto* block = static_cast<BlockHeader*>(std::calloc(sizeof(BlockHeader) + bytes, 1));
  if (block == nullptr) return nullptr;
  block->capacity = bytes;
  return block + 1;
}

void GiveBackReservedMemory(void* memory) {
  BlockHeader* block = HeaderOf(memory);
  if (block->capacity >= kSmallestKept) {
    std::lock_guard lock(g_reserve.mutex);
    if (!g_reserve.ended && g_reserve.count < kMostKeptBlocks &&
        g_reserve.kept_bytes + block->capacity <= kMostKeptBytes) {
      g_reserve.kept[g_reserve.count++] = block;
      g_reserve.kept_bytes += block->capacity;
      return;
    }
  }
  std::free(block);
}

void FreeReservedMemory() {
  std::lock_guard lock(g_reserve.mutex);
  FreeKept();
}

std::size_t KeptReservedBytes() {
  std::lock_guard lock(g_reserve.mutex);
  return g_reserve.kept_bytes;
}

}  // namespace vox
