/*
 * Turns seconds into the host's ticks, refusing times A_long cannot hold before anything is cast.
 */
#include "cli/host_time.h"

#include <cmath>
#include <string>

#include "cli/errors.h"
#include "cli/param_values.h"

namespace vox::cli {

bool FitsHostTime(double seconds) {
  // One tick of margin leaves room for the 0.5 Ticks adds before flooring.
  return std::fabs(seconds) * kTimeScale <= std::numeric_limits<A_long>::max() - 1.0;
}

A_long Ticks(double seconds) {
  if (!FitsHostTime(seconds)) {
    throw RenderError("a time of " + FormatNumber(seconds) + " s is past the host's last time (" +
                      std::to_string(kLatestSeconds) + " s)");
  }
  return static_cast<A_long>(std::floor(seconds * kTimeScale + 0.5));
}

}  // namespace vox::cli
