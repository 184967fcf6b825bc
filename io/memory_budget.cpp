// Available memory from the kernel's own accounts.
#include "io/memory_budget.h"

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

// Room left under ulimit -v: the limit less the address space already mapped.
std::uint64_t AddressSpaceAvailable() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages)) return kUnknown;
  const std::uint64_t mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

}  // namespace

std::uint64_t AvailableMemory() {
  return std::min({SystemAvailable(), CgroupAvailable(), AddressSpaceAvailable()});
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
  const std::uint64_t available = AvailableMemory();
  if (bytes <= available) return;
  throw FileError(what + " needs " + ReadableSize(bytes) + " of memory and " +
                  ReadableSize(available) + " is available; try --downsample");
}

}  // namespace vox::io
