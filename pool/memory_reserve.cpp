// Kept blocks: each carries its capacity in a header before the memory it hands out.
#include "pool/memory_reserve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

struct Reserve {
  std::mutex mutex;
  std::vector<BlockHeader*> kept;
  std::size_t kept_bytes = 0;
  bool ended = false;
};

// Never destroyed: memory may still be given back after every static is gone.
Reserve& TheReserve() {
  static auto* reserve = new Reserve;
  return *reserve;
}

struct ReserveEnd {
  ~ReserveEnd() {
    Reserve& reserve = TheReserve();
    std::lock_guard lock(reserve.mutex);
    reserve.ended = true;
    for (BlockHeader* block : reserve.kept) std::free(block);
    reserve.kept.clear();
    reserve.kept_bytes = 0;
  }
};
ReserveEnd g_reserve_end;

BlockHeader* HeaderOf(void* memory) {
  return static_cast<BlockHeader*>(memory) - 1;
}

// The smallest kept block that fits without wasting more than half of it.
BlockHeader* TakeKept(Reserve& reserve, std::size_t bytes) {
  std::lock_guard lock(reserve.mutex);
  auto best = reserve.kept.end();
  for (auto it = reserve.kept.begin(); it != reserve.kept.end(); ++it) {
    const std::size_t capacity = (*it)->capacity;
    if (capacity >= bytes && capacity / 2 <= bytes &&
        (best == reserve.kept.end() || capacity < (*best)->capacity)) {
      best = it;
    }
  }
  if (best == reserve.kept.end()) return nullptr;
  BlockHeader* block = *best;
  reserve.kept.erase(best);
  reserve.kept_bytes -= block->capacity;
  return block;
}

}  // namespace

void* TakeReservedMemory(std::size_t bytes) {
  if (bytes >= kSmallestKept) {
    if (BlockHeader* block = TakeKept(TheReserve(), bytes)) {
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
    Reserve& reserve = TheReserve();
    std::lock_guard lock(reserve.mutex);
    if (!reserve.ended && reserve.kept_bytes + block->capacity <= kMostKeptBytes) {
      reserve.kept.push_back(block);
      reserve.kept_bytes += block->capacity;
      return;
    }
  }
  std::free(block);
}

}  // namespace vox
