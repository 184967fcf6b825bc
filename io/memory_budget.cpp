// Available memory from the kernel's own accounts.
#include "io/memory_budget.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "io/file_errors.h"
#include "text/printable.h"

namespace vox::io {
namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// "MemAvailable:   123456 kB" from /proc/meminfo.
std::uint64_t SystemAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return kUnknown;
}

std::uint64_t CgroupAvailable() {
  std::ifstream max_file("/sys/fs/cgroup/memory.max");
  std::ifstream current_file("/sys/fs/cgroup/memory.current");
  std::uint64_t max = 0;
  std::uint64_t current = 0;
  if (!(max_file >> max) || !(current_file >> current)) return kUnknown;  // "max" or no cgroup
  return max > current ? max - current : 0;
}

bool UnderAddressLimit(rlimit& limit) {
  return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// The address space of the stacks of threads a render may still start: the
// thread library's, the effect's pool, the image library's and the stages',
// about one each per processor, whether or not some are running already.
std::uint64_t StacksToCome() {
  constexpr std::uint64_t kThreadsPerProcessor = 4;
  constexpr std::uint64_t kUnlimitedStack = std::uint64_t{8} << 20;  // as glibc's default
  rlimit stack{};
  const std::uint64_t each =
      ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? stack.rlim_cur
                                                                                : kUnlimitedStack;
  cpu_set_t processors;
  CPU_ZERO(&processors);
  const int count =
      ::sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 1;
  return kThreadsPerProcessor * static_cast<std::uint64_t>(std::max(count, 1)) * each;
}

// Room left under ulimit -v: the limit less the address space already
// mapped, and, for what a render is still to take, the stacks to come.
std::uint64_t AddressSpaceAvailable(bool with_stacks_to_come) {
  rlimit limit{};
  if (!UnderAddressLimit(limit)) return kUnknown;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages)) return kUnknown;
  const std::uint64_t taken = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) +
                              (with_stacks_to_come ? StacksToCome() : 0);
  return limit.rlim_cur > taken ? limit.rlim_cur - taken : 0;
}

std::uint64_t Available(bool with_stacks_to_come) {
  return std::min(
      {SystemAvailable(), CgroupAvailable(), AddressSpaceAvailable(with_stacks_to_come)});
}

}  // namespace

std::uint64_t AvailableMemory() {
  return Available(false);
}

void FewArenasUnderAddressLimit() {
  // The main arena and one more: the render's threads allocate little, and
  // what they do is worth a lock more than the address space.
  constexpr int kArenas = 2;
  rlimit limit{};
  if (UnderAddressLimit(limit)) ::mallopt(M_ARENA_MAX, kArenas);
}

std::string ReadableSize(std::uint64_t bytes) {
  char text[32];
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb >= 1024) {
    std::snprintf(text, sizeof text, "%.1f GB", mb / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", std::max(mb, 1.0));
  }
  return text;
}

void RefuseBeyondMemory(std::uint64_t bytes, const std::string& what) {
  const std::uint64_t available = Available(true);
  if (bytes <= available) return;
  throw FileError(what + " needs " + ReadableSize(bytes) + " of memory and " +
                  ReadableSize(available) + " is available; try --downsample");
}

}  // namespace vox::io
