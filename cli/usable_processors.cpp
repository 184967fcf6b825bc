/*
 * Gathers the limits on this process's processors and reduces them to one thread count.
 * ThisProcessLimits reads the system and keeps the quota and the SLURM value as text;
 * UsableProcessors parses them and takes the smallest. A text that is not a plain number, such as
 * the quota "max", sets no limit.
 */
#include "cli/usable_processors.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vox::cli {
namespace {

std::optional<long> WholeNumber(const std::string& text) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end) return std::nullopt;
  return value;
}

// The cgroup (v2) this process is in, from /proc/self/cgroup's "0::" line.
std::string OwnCgroup() {
  std::ifstream file("/proc/self/cgroup");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return "";
}

// The tightest cpu.max from the process's cgroup up to the root.
std::string TightestCpuMax() {
  std::string group = OwnCgroup();
  std::string tightest;
  double least = HUGE_VAL;
  while (true) {
    std::ifstream file("/sys/fs/cgroup" + group + "/cpu.max");
    std::string quota;
    std::string period;
    if (file >> quota >> period) {
      const std::optional<long> q = WholeNumber(quota);
      const std::optional<long> p = WholeNumber(period);
      // Quotas are compared as shares of their periods, since periods may differ: "50000 100000"
      // is 0.5 and wins over "200000 100000" at 2.
      if (q && p && *p > 0 && static_cast<double>(*q) / static_cast<double>(*p) < least) {
        least = static_cast<double>(*q) / static_cast<double>(*p);
        tightest = quota + " " + period;
      }
    }
    if (group.empty() || group == "/") break;
    // Steps to the parent: "/a/b", "/a", then the empty string, whose cpu.max is read before the
    // loop ends.
    group.resize(group.rfind('/'));
  }
  return tightest;
}

}  // namespace

int UsableProcessors(const ProcessorLimits& limits) {
  // hardware_concurrency may answer 0 when the count is unknown, hence the floor of 1.
  long usable = limits.affinity.value_or(std::max(1u, std::thread::hardware_concurrency()));
  std::istringstream cpu_max(limits.cgroup_cpu_max);
  std::string quota;
  std::string period;
  if (cpu_max >> quota >> period) {
    const std::optional<long> q = WholeNumber(quota);
    const std::optional<long> p = WholeNumber(period);
    // Rounds up in whole numbers: 150000 over 100000 gives 249999 / 100000 = 2.
    if (q && p && *q > 0 && *p > 0) usable = std::min(usable, (*q + *p - 1) / *p);
  }
  if (limits.slurm) {
    if (const std::optional<long> cpus = WholeNumber(*limits.slurm); cpus && *cpus > 0) {
      usable = std::min(usable, *cpus);
    }
  }
  return static_cast<int>(std::clamp(usable, 1L, 1024L));
}

ProcessorLimits ThisProcessLimits() {
  ProcessorLimits limits;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) limits.affinity = CPU_COUNT(&mask);
  limits.cgroup_cpu_max = TightestCpuMax();
  if (const char* slurm = std::getenv("SLURM_CPUS_PER_TASK")) limits.slurm = std::string(slurm);
  return limits;
}

}  // namespace vox::cli
