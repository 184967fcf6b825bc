// Parameter values from the command line: stable keys and user units turned
// into the 16.16 values the host stores, with keyframes over time.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host_api/effect_api.h"
#include "effect/param_table.h"
#include "cli/sequence.h"

namespace vox::host {
class SoftwareHost;
}

namespace vox::cli {

// A value in user units: sliders and angles in [0], popups as the 1-based
// choice in [0], colours as 0..255 channels r, g, b, points as x, y in pixels of
// the full-resolution input.
using UserValue = std::array<double, 3>;

// The full-resolution input, which a point written in percent is a part of.
struct LayerSize {
  double width = 0;
  double height = 0;
};

struct ParamKey {
  double seconds = 0;
  UserValue value{};
  // A point's x and y as percent of the width and height, as its default is
  // given, rather than pixels; each frame resolves them against its input.
  std::array<bool, 2> percent{};
};

struct ParamSetting {
  const ParamSpec* entry = nullptr;
  std::vector<ParamKey> keys;  // times strictly increasing; one key is a constant
  // One line for a value taken as written that people often mean otherwise
  // (ambient=0.5 is half a percent); empty if none.
  std::string notice;
};

// The parameter with this stable key, or null.
const ParamSpec* FindParam(std::string_view key);

// Values may carry the parameter's unit as the table gives it: 8px, 45deg, 50%,
// and a point's coordinates percent of the width and height too (50%,50%).
// "key=value" or "key=value@time,value@time,..." where a time is in seconds,
// or in frames at fps with an 'f' suffix (40@1100f). Throws UsageError with
// what is wrong, naming the valid range or the choices, and the key times in
// the unit they were written in.
ParamSetting ParseSetting(std::string_view assignment, double fps = kDefaultFps);

// One value (no time) of the parameter, a point in pixels of `full`; throws
// UsageError.
UserValue ParseValue(const ParamSpec& entry, std::string_view text, LayerSize full);

// Linear between keys, held before the first and after the last; popups hold
// each key until the next. Points are in pixels of `full`.
UserValue ValueAt(const ParamSetting& setting, double seconds, LayerSize full);

// Writes the value into the host's parameter array. Points are scaled by the
// buffer pixels per input pixel (1 / downsample) as the host does for a preview.
void ApplyValue(host::SoftwareHost& host, const ParamSpec& entry, const UserValue& value,
                double point_scale_x, double point_scale_y);

// A user number in the shortest form that reads back the same to 6 digits.
std::string FormatNumber(double value);

// A value as a person reads it: to the decimals the parameter displays (a
// slider's own precision, two elsewhere), without trailing zeros.
std::string FormatShown(const ParamSpec& entry, double value);

// Every decimal of a 16.16 value, without trailing zeros.
std::string FormatExact(double value);

// The stable choice names of a popup, in order.
std::vector<std::string> ChoiceKeys(const ParamSpec& entry);

}  // namespace vox::cli
