// The host's 16.16 fixed numbers (PF_Fixed: signed 32-bit, 65536 = 1.0) and
// decimals. Every front end and layer converts through these, in this order,
// so that a value reads and writes to the same bits everywhere.
#pragma once

#include <algorithm>
#include <cmath>

#include "host_api/effect_api.h"

namespace vox {

inline constexpr double kFixedOne = 65536.0;
// The largest whole magnitude a 16.16 value holds.
inline constexpr double kFixedLimit = 32767.0;

// A constant of the parameter table, truncated: exact for its decimals, and
// the roughness limits are the truncations the table names.
constexpr PF_Fixed Fix(double value) {
  return static_cast<PF_Fixed>(value * kFixedOne);
}

constexpr double FromFixed(PF_Fixed value) {
  return static_cast<double>(value) / kFixedOne;
}

// The nearest 16.16 value, halves up; beyond the range, its nearest end.
inline PF_Fixed ToFixed(double value) {
  const double fixed = std::floor(value * kFixedOne + 0.5);
  return static_cast<PF_Fixed>(std::clamp(fixed, -2147483648.0, 2147483647.0));
}

}  // namespace vox
