// Command-line parameter values: parsing, range checks, keyframes and the
// host's 16.16 form, all driven by the parameter table.
#include "cli/param_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "host/software_host.h"
#include "cli/closest_name.h"
#include "cli/errors.h"
#include "cli/sequence.h"

namespace vox::cli {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool ParseDouble(std::string_view text, double* out) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end && std::isfinite(*out);
}

[[noreturn]] void Refuse(const ParamSpec& entry, const std::string& what) {
  throw UsageError(std::string(entry.key) + ": " + what);
}

std::string RangeText(const ParamSpec& entry) {
  const char* unit = entry.unit;
  const std::string suffix =
      *unit == '\0' || *unit == '%' ? std::string(unit) : std::string(" ") + unit;
  return FormatShown(entry, FromFixed(entry.slider.valid_min)) + " to " +
         FormatShown(entry, FromFixed(entry.slider.valid_max)) + suffix;
}

std::string ChoiceText(const ParamSpec& entry) {
  std::string text;
  const auto keys = ChoiceKeys(entry);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text += i + 1 == keys.size() ? " or " : ", ";
    text += keys[i];
  }
  return text + " (or 1-" + std::to_string(keys.size()) + ")";
}

// A number, optionally followed by the parameter's unit as `params` prints it
// (8px, 45deg, 50%), with or without a space between.
double ParseNumber(const ParamSpec& entry, std::string_view text) {
  text = Trim(text);
  const std::string_view unit = entry.unit;
  std::string_view number = text;
  if (!unit.empty() && number.size() > unit.size() &&
      Lower(number.substr(number.size() - unit.size())) == unit) {
    number.remove_suffix(unit.size());
  }
  double value = 0;
  if (!ParseDouble(number, &value)) {
    Refuse(entry, text::Quoted(text) + " is not a number" +
                      (unit.empty() ? std::string() : " of " + std::string(unit)));
  }
  return value;
}

double ParseSlider(const ParamSpec& entry, std::string_view text) {
  const double value = ParseNumber(entry, text);
  // The host's check is on the stored value, so the check is too.
  const bool representable = std::fabs(value) <= kFixedLimit;
  if (!representable || ToFixed(value) < entry.slider.valid_min ||
      ToFixed(value) > entry.slider.valid_max) {
    Refuse(entry, FormatNumber(value) + " is outside its valid range " + RangeText(entry));
  }
  return value;
}

double ParseCoordinate(const ParamSpec& entry, std::string_view text, const char* what) {
  const double value = ParseNumber(entry, text);
  if (std::fabs(value) > kFixedLimit) {
    Refuse(entry, std::string(what) + " " + FormatNumber(value) + " is outside -32767 to 32767");
  }
  return value;
}

double ParsePopup(const ParamSpec& entry, std::string_view text) {
  const std::string name = Lower(Trim(text));
  const auto keys = ChoiceKeys(entry);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == name) return static_cast<double>(i + 1);
  }
  double number = 0;
  if (ParseDouble(name, &number) && number == std::floor(number) && number >= 1 &&
      number <= static_cast<double>(keys.size())) {
    return number;
  }
  Refuse(entry, text::Quoted(Trim(text)) + " is not a choice; use " + ChoiceText(entry) +
                    DidYouMean(name, keys));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

UserValue ParseColor(const ParamSpec& entry, std::string_view text) {
  text = Trim(text);
  UserValue rgb{};
  bool ok = text.size() == 7 && text[0] == '#';
  for (std::size_t i = 0; ok && i < 3; ++i) {
    const int hi = HexDigit(text[1 + 2 * i]);
    const int lo = HexDigit(text[2 + 2 * i]);
    ok = hi >= 0 && lo >= 0;
    rgb[i] = hi * 16 + lo;
  }
  if (!ok) Refuse(entry, text::Quoted(text) + " is not a colour; write #rrggbb");
  return rgb;
}

UserValue ParsePoint(const ParamSpec& entry, std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
    Refuse(entry, text::Quoted(text) + " is not a point; write x,y in pixels");
  }
  return {ParseCoordinate(entry, text.substr(0, comma), "x"),
          ParseCoordinate(entry, text.substr(comma + 1), "y"), 0};
}

// Splits "v@t,v@t" where a value may itself hold commas (points).
std::vector<std::pair<std::string, std::string>> SplitKeys(const ParamSpec& entry,
                                                           std::string_view text) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string pending;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(start, end - start);
    if (token.empty()) Refuse(entry, text::Quoted(text) + " has an empty key");
    const std::size_t at = token.find('@');
    if (!pending.empty()) pending += ',';
    if (at == std::string_view::npos) {
      pending += token;
    } else {
      pending += token.substr(0, at);
      keys.emplace_back(pending, std::string(token.substr(at + 1)));
      pending.clear();
    }
    start = end + 1;
  }
  if (!pending.empty()) {
    Refuse(entry, text::Quoted(pending) + " has no time; write value@seconds for every key");
  }
  return keys;
}

// Seconds, or frames with an 'f' suffix: frame f is at f / fps seconds, so
// a key on a frame falls exactly on that frame's time.
double ParseKeyTime(const ParamSpec& entry, std::string_view text, double fps) {
  const std::string_view trimmed = Trim(text);
  const bool frames = !trimmed.empty() && trimmed.back() == 'f';
  double value = 0;
  if (!ParseDouble(frames ? trimmed.substr(0, trimmed.size() - 1) : trimmed, &value)) {
    Refuse(entry, text::Quoted(text) + " is not a time; write seconds (1.5) or frames (36f)");
  }
  return frames ? FrameSeconds(value, fps) : value;
}

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (const ParamSpec& entry : kParamTable) {
    if (entry.key != nullptr) keys.emplace_back(entry.key);
  }
  return keys;
}

}  // namespace

const ParamSpec* FindParam(std::string_view key) {
  for (const ParamSpec& entry : kParamTable) {
    if (entry.key != nullptr && key == entry.key) return &entry;
  }
  return nullptr;
}

std::vector<std::string> ChoiceKeys(const ParamSpec& entry) {
  std::vector<std::string> keys;
  if (entry.type != PF_Param_POPUP) return keys;
  for (const std::string_view key : SplitChoices(entry.popup.choices_key)) keys.emplace_back(key);
  return keys;
}

UserValue ParseValue(const ParamSpec& entry, std::string_view text) {
  switch (entry.type) {
    case PF_Param_FIX_SLIDER:
      return {ParseSlider(entry, text), 0, 0};
    case PF_Param_ANGLE:
      return {ParseCoordinate(entry, text, "angle"), 0, 0};
    case PF_Param_POPUP:
      return {ParsePopup(entry, text), 0, 0};
    case PF_Param_COLOR:
      return ParseColor(entry, text);
    case PF_Param_POINT:
      return ParsePoint(entry, text);
    case PF_Param_LAYER:
      Refuse(entry, "the drop layer is chosen with --drop IMAGE");
    default:
      Refuse(entry, "cannot be set");
  }
}

ParamSetting ParseSetting(std::string_view assignment, double fps) {
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    throw UsageError(std::string("--set ") + text::Quoted(assignment) +
                     ": write NAME=VALUE as one word");
  }
  const std::string key = Lower(Trim(assignment.substr(0, equals)));
  const std::string_view text = assignment.substr(equals + 1);
  ParamSetting setting;
  setting.entry = FindParam(key);
  if (setting.entry == nullptr) {
    throw UsageError("--set: no parameter is called " + text::Quoted(key) +
                     DidYouMean(key, Keys()) + " ('voxamere params' lists them)");
  }
  const ParamSpec& entry = *setting.entry;
  if (text.find('@') == std::string_view::npos) {
    setting.keys.push_back({0, ParseValue(entry, text)});
    return setting;
  }
  if ((entry.flags & PF_ParamFlag_CANNOT_TIME_VARY) != 0) {
    Refuse(entry, "cannot be animated; give one value");
  }
  for (const auto& [value, time] : SplitKeys(entry, text)) {
    const double seconds = ParseKeyTime(entry, time, fps);
    if (!setting.keys.empty() && seconds <= setting.keys.back().seconds) {
      Refuse(entry, "key times must increase (" + FormatNumber(seconds) + " after " +
                        FormatNumber(setting.keys.back().seconds) + ")");
    }
    setting.keys.push_back({seconds, ParseValue(entry, value)});
  }
  return setting;
}

UserValue ValueAt(const ParamSetting& setting, double seconds) {
  const auto& keys = setting.keys;
  if (seconds <= keys.front().seconds) return keys.front().value;
  if (seconds >= keys.back().seconds) return keys.back().value;
  std::size_t next = 1;
  while (keys[next].seconds <= seconds) ++next;
  const ParamKey& a = keys[next - 1];
  const ParamKey& b = keys[next];
  if (setting.entry->type == PF_Param_POPUP) return a.value;
  const double f = (seconds - a.seconds) / (b.seconds - a.seconds);
  UserValue out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a.value[i] + (b.value[i] - a.value[i]) * f;
  return out;
}

void ApplyValue(host::SoftwareHost& host, const ParamSpec& entry, const UserValue& value,
                double point_scale_x, double point_scale_y) {
  switch (entry.type) {
    case PF_Param_FIX_SLIDER:
      host.SetFixed(entry.index, ToFixed(value[0]));
      break;
    case PF_Param_ANGLE:
      host.SetAngle(entry.index, ToFixed(value[0]));
      break;
    case PF_Param_POPUP:
      host.SetPopup(entry.index, static_cast<A_long>(value[0]));
      break;
    case PF_Param_COLOR: {
      auto channel = [](double c) { return static_cast<A_u_char>(std::floor(c + 0.5)); };
      host.SetColor(entry.index, {255, channel(value[0]), channel(value[1]), channel(value[2])});
      break;
    }
    case PF_Param_POINT:
      host.SetPoint(entry.index, ToFixed(value[0] * point_scale_x),
                    ToFixed(value[1] * point_scale_y));
      break;
    default:
      break;
  }
}

std::string FormatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string FormatShown(const ParamSpec& entry, double value) {
  const int decimals = entry.type == PF_Param_FIX_SLIDER ? entry.slider.precision : 2;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string shown = text;
  if (shown.find('.') != std::string::npos) {
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
  }
  return shown == "-0" ? "0" : shown;
}

std::string FormatExact(double value) {
  // A 16.16 value has at most 16 decimals, and a double holds it exactly.
  char text[48];
  std::snprintf(text, sizeof text, "%.16f", value);
  std::string exact = text;
  exact.erase(exact.find_last_not_of('0') + 1);
  if (exact.back() == '.') exact.pop_back();
  return exact;
}

}  // namespace vox::cli
