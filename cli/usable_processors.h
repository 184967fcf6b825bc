// How many processors this process may keep busy: its affinity mask, its
// cgroup's CPU quota and, under SLURM, the CPUs its task was given, whichever
// is fewest.
#pragma once

#include <optional>
#include <string>

namespace vox::cli {

// What the limits read; each unset where the system says nothing.
struct ProcessorLimits {
  std::optional<int> affinity;       // processors in the affinity mask
  std::string cgroup_cpu_max;        // cgroup v2 cpu.max: "QUOTA PERIOD" or "max PERIOD"
  std::optional<std::string> slurm;  // SLURM_CPUS_PER_TASK
};

// The fewest processors the limits allow, at least 1; a quota's fraction of
// a processor counts as a whole one.
int UsableProcessors(const ProcessorLimits& limits);

// The limits of this process, read from the system.
ProcessorLimits ThisProcessLimits();

}  // namespace vox::cli
