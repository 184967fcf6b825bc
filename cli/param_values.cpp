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

// Only ASCII letters change, whatever the locale; the bytes of UTF-8 text pass through as they
// are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The result is a view into the caller's text, so it must not outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads the whole text or fails. On failure *out may already be overwritten: "12x" leaves 12 there
// and returns false.
bool ParseDouble(std::string_view text, double* out) {
  text = Trim(text);
  // from_chars takes a leading minus but neither a plus nor spaces, so both are removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  // from_chars also reads "inf" and "nan"; neither may reach the range checks or the
  // interpolation, so only finite values pass.
  return ec == std::errc() && ptr == end && std::isfinite(*out);
}

// Being noreturn, it lets callers such as ParsePopup end on a refusal without returning a value.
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

// Three keys a, b and c read "a, b or c (or 1-3)"; the numbers are the ones ParsePopup accepts.
std::string ChoiceText(const ParamSpec& entry) {
  std::string text;
  const auto keys = ChoiceKeys(entry);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text += i + 1 == keys.size() ? " or " : ", ";
    text += keys[i];
  }
  return text + " (or 1-" + std::to_string(keys.size()) + ")";
}

// Takes `unit` off the end of text, any case, and the space before it.
bool StripUnit(std::string_view* text, std::string_view unit) {
  // Only the text is lowered, so the unit itself has to be lower case to match. Text that is
  // nothing but the unit is left whole, and then fails as a number with the user's own words in
  // the message.
  if (unit.empty() || text->size() <= unit.size() ||
      Lower(text->substr(text->size() - unit.size())) != unit) {
    return false;
  }
  // A space before the unit stays in the view; ParseDouble trims it.
  text->remove_suffix(unit.size());
  return true;
}

// A number, optionally followed by the parameter's unit as `params` prints it
// (8px, 45deg, 50%), with or without a space between; *had_unit says which.
double ParseNumber(const ParamSpec& entry, std::string_view text, bool* had_unit = nullptr) {
  text = Trim(text);
  const std::string_view unit = entry.unit;
  std::string_view number = text;
  const bool stripped = StripUnit(&number, unit);
  if (had_unit != nullptr) *had_unit = stripped;
  double value = 0;
  if (!ParseDouble(number, &value)) {
    Refuse(entry, text::Quoted(text) + " is not a number" +
                      (unit.empty() ? std::string() : " of " + std::string(unit)));
  }
  return value;
}

// People write fractions for percentages; the value is taken, with a word.
std::string FractionNotice(const ParamSpec& entry, std::string_view text, double value) {
  const std::string written(Trim(text));
  const std::string meant = FormatNumber(value * 100);
  return std::string(entry.key) + "=" + written + " is taken as " + FormatNumber(value) +
         "%; write " + meant + " for " + meant + "% (" + written +
         "% keeps it without this notice)";
}

// The value comes back as the user wrote it, not rounded to 16.16; ApplyValue converts it when it
// is set.
double ParseSlider(const ParamSpec& entry, std::string_view text, std::string* notice) {
  bool had_unit = false;
  const double value = ParseNumber(entry, text, &had_unit);
  // The host's check is on the stored value, so the check is too.
  const bool representable = std::fabs(value) <= kFixedLimit;
  // The order matters: the size test short-circuits, so ToFixed never gets a value beyond
  // kFixedLimit.
  if (!representable || ToFixed(value) < entry.slider.valid_min ||
      ToFixed(value) > entry.slider.valid_max) {
    Refuse(entry, FormatNumber(value) + " is outside its valid range " + RangeText(entry));
  }
  // 0.5 and 1 count as possible fractions, but 0 means the same either way. A written % sign, as
  // in 0.5%, shows that the user meant percent and keeps the notice away.
  const bool fraction_like = value != 0 && std::fabs(value) <= 1;
  if (notice != nullptr && notice->empty() && std::string_view(entry.unit) == "%" && !had_unit &&
      fraction_like) {
    *notice = FractionNotice(entry, text, value);
  }
  return value;
}

// Looks at the number as written, so a percentage is checked before InPixels turns it into pixels.
void CheckCoordinate(const ParamSpec& entry, double value, const char* what, const char* unit) {
  if (std::fabs(value) > kFixedLimit) {
    Refuse(entry, std::string(what) + " " + FormatNumber(value) + unit +
                      " is outside -32767 to 32767" + unit);
  }
}

// Angles are not wrapped to one turn: 720 stays 720, so keys at 0 and 720 turn twice between them.
double ParseAngle(const ParamSpec& entry, std::string_view text) {
  const double value = ParseNumber(entry, text);
  CheckCoordinate(entry, value, "angle", "");
  return value;
}

// Pixels (120, 120px) or, as the default is given, percent of the side (50%).
double ParsePointCoordinate(const ParamSpec& entry, std::string_view text, const char* what,
                            bool* percent) {
  const std::string_view written = Trim(text);
  std::string_view number = written;
  *percent = StripUnit(&number, "%");
  // The percent sign is tried first because it changes the meaning of the number; the parameter's
  // own unit is merely dropped.
  if (!*percent) StripUnit(&number, entry.unit);
  double value = 0;
  if (!ParseDouble(number, &value)) {
    Refuse(entry, text::Quoted(written) + " is not a number of px or %");
  }
  CheckCoordinate(entry, value, what, *percent ? "%" : "");
  return value;
}

// Returns the choice's number counted from 1, whether the user gave its key or its number. The
// keys are compared with lowered text, so they match only if the table holds them in lower case.
double ParsePopup(const ParamSpec& entry, std::string_view text) {
  const std::string name = Lower(Trim(text));
  const auto keys = ChoiceKeys(entry);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == name) return static_cast<double>(i + 1);
  }
  double number = 0;
  // Reading it as a double lets "2.0" pass as 2, while the floor test refuses 2.5.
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
  // The length is tested before any digit is indexed, and the loop ends at the first bad pair.
  // "#1a0080" gives 1 * 16 + 10 = 26, then 0 and 128.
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

ParamKey ParsePoint(const ParamSpec& entry, std::string_view text) {
  const std::size_t comma = text.find(',');
  // Exactly one comma is allowed; a second would otherwise end up inside the y coordinate.
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
    Refuse(entry, text::Quoted(text) +
                      " is not a point; write x,y in pixels or in % of the width and height");
  }
  ParamKey key;
  // Braces evaluate left to right, so when both coordinates are wrong the complaint is about x.
  // The third component is unused by points and stays 0.
  key.value = {ParsePointCoordinate(entry, text.substr(0, comma), "x", &key.percent[0]),
               ParsePointCoordinate(entry, text.substr(comma + 1), "y", &key.percent[1]), 0};
  return key;
}

// Splits "v@t,v@t" where a value may itself hold commas (points).
std::vector<std::pair<std::string, std::string>> SplitKeys(const ParamSpec& entry,
                                                           std::string_view text) {
  // Pieces without an '@' gather in pending until one with a time closes the key.
  // "10,20@0,30,40@1" is cut into 10, 20@0, 30 and 40@1, and gives the keys "10,20" at 0 and
  // "30,40" at 1.
  std::vector<std::pair<std::string, std::string>> keys;
  std::string pending;
  std::size_t start = 0;
  // With <= a trailing comma still yields one last, empty token, which is refused; text without
  // one ends the loop because start is then one past its size.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(start, end - start);
    if (token.empty()) Refuse(entry, text::Quoted(text) + " has an empty key");
    // The first '@' divides value from time, so in "5@1@2" the time is "1@2", which ParseKeyTime
    // refuses.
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
  // Whatever is left over had no '@' after it, such as the 7 in "5@0,7".
  if (!pending.empty()) {
    Refuse(entry, text::Quoted(pending) + " has no time; write value@seconds for every key");
  }
  return keys;
}

// A key's time as written, so that a complaint speaks in the same unit.
struct KeyTime {
  double seconds = 0;
  std::string number;  // as written, without the frames' 'f'
  bool frames = false;
};

// Seconds, or frames with an 'f' suffix: frame f is at f / fps seconds, so
// a key on a frame falls exactly on that frame's time.
KeyTime ParseKeyTime(const ParamSpec& entry, std::string_view text, double fps) {
  // The number may be fractional in either unit, and a space before the 'f' is dropped.
  const std::string_view trimmed = Trim(text);
  KeyTime time;
  time.frames = !trimmed.empty() && trimmed.back() == 'f';
  time.number = Trim(time.frames ? trimmed.substr(0, trimmed.size() - 1) : trimmed);
  double value = 0;
  if (!ParseDouble(time.number, &value)) {
    Refuse(entry, text::Quoted(text) + " is not a time; write seconds (1.5) or frames (36f)");
  }
  time.seconds = time.frames ? FrameSeconds(value, fps) : value;
  return time;
}

// "frame 1 after frame 1"; a frame among seconds also in seconds at the rate.
std::string OutOfOrderText(const KeyTime& later, const KeyTime& earlier, double fps) {
  // With mixed units, frame 24 following a key at 1.5 s at 24 fps reads "frame 24 = 1 s at 24 fps
  // after 1.5 s".
  const auto said = [&](const KeyTime& time) {
    std::string text = time.frames ? "frame " + time.number : time.number + " s";
    if (time.frames && !(later.frames && earlier.frames)) {
      text += " = " + FormatNumber(time.seconds) + " s at " + FormatNumber(fps) + " fps";
    }
    return text;
  };
  return "key times must increase (" + said(later) + " after " + said(earlier) + ")";
}

// Every value of a setting reads through here: a point in pixels or percent,
// and the first value worth a notice noted.
ParamKey ParseKeyValue(const ParamSpec& entry, std::string_view text, std::string* notice) {
  // The key's time is left at its default; ParseSetting fills it in for animated values. Only
  // sliders can leave a notice.
  ParamKey key;
  switch (entry.type) {
    case PF_Param_POINT:
      return ParsePoint(entry, text);
    case PF_Param_FIX_SLIDER:
      key.value = {ParseSlider(entry, text, notice), 0, 0};
      break;
    case PF_Param_ANGLE:
      key.value = {ParseAngle(entry, text), 0, 0};
      break;
    case PF_Param_POPUP:
      key.value = {ParsePopup(entry, text), 0, 0};
      break;
    case PF_Param_COLOR:
      key.value = ParseColor(entry, text);
      break;
    case PF_Param_LAYER:
      Refuse(entry, "the drop layer is chosen with --drop IMAGE");
    default:
      Refuse(entry, "cannot be set");
  }
  return key;
}

// A point's coordinates in pixels of the layer; percent as PointDefault takes it.
UserValue InPixels(const ParamKey& key, LayerSize full) {
  // Works on a copy, so the setting keeps its percentages and can be resolved again for another
  // layer size. 25% of a width of 1920 is 25 * 0.01 * 1920 = 480.
  UserValue value = key.value;
  if (key.percent[0]) value[0] = value[0] * 0.01 * full.width;
  if (key.percent[1]) value[1] = value[1] * 0.01 * full.height;
  return value;
}

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (const ParamSpec& entry : kParamTable) {
    // Table entries without a key cannot be set, so they are not suggested either.
    if (entry.key != nullptr) keys.emplace_back(entry.key);
  }
  return keys;
}

}  // namespace

// The match is exact, so callers lower the key first, as ParseSetting does. The pointer leads into
// kParamTable, or is null for an unknown key.
const ParamSpec* FindParam(std::string_view key) {
  for (const ParamSpec& entry : kParamTable) {
    if (entry.key != nullptr && key == entry.key) return &entry;
  }
  return nullptr;
}

// The order is that of the popup's numbers: keys[0] is choice 1. The type is tested before the
// popup fields are read, and other types give an empty list.
std::vector<std::string> ChoiceKeys(const ParamSpec& entry) {
  std::vector<std::string> keys;
  if (entry.type != PF_Param_POPUP) return keys;
  for (const std::string_view key : SplitChoices(entry.popup.choices_key)) keys.emplace_back(key);
  return keys;
}

// For a single value without times: an '@' is not split off here and makes the value unreadable.
// Fraction notices are dropped.
UserValue ParseValue(const ParamSpec& entry, std::string_view text, LayerSize full) {
  return InPixels(ParseKeyValue(entry, text, nullptr), full);
}

// Yields at least one key or throws, with key times strictly increasing; ValueAt relies on both.
// Percentages stay as such, since the layer's size is not known here.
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
  // A lone key needs no time: ValueAt returns it for every moment.
  if (text.find('@') == std::string_view::npos) {
    setting.keys.push_back(ParseKeyValue(entry, text, &setting.notice));
    return setting;
  }
  // Tested only once an '@' is found, so a parameter that cannot be animated still takes a
  // constant.
  if ((entry.flags & PF_ParamFlag_CANNOT_TIME_VARY) != 0) {
    Refuse(entry, "cannot be animated; give one value");
  }
  KeyTime previous;
  for (const auto& [value, time_text] : SplitKeys(entry, text)) {
    const KeyTime time = ParseKeyTime(entry, time_text, fps);
    // Equal times are refused too, because ValueAt divides by the difference between neighbouring
    // keys.
    if (!setting.keys.empty() && time.seconds <= previous.seconds) {
      Refuse(entry, OutOfOrderText(time, previous, fps));
    }
    ParamKey parsed = ParseKeyValue(entry, value, &setting.notice);
    parsed.seconds = time.seconds;
    setting.keys.push_back(parsed);
    previous = time;
  }
  return setting;
}

// Before the first key and after the last, the value is held rather than extrapolated.
UserValue ValueAt(const ParamSetting& setting, double seconds, LayerSize full) {
  const auto& keys = setting.keys;
  if (seconds <= keys.front().seconds) return InPixels(keys.front(), full);
  if (seconds >= keys.back().seconds) return InPixels(keys.back(), full);
  // Stops at the first key later than the moment asked for; the check against the last key above
  // guarantees there is one.
  std::size_t next = 1;
  while (keys[next].seconds <= seconds) ++next;
  // Both keys become pixels before they are mixed, so units may differ: halfway from 100 px to 50%
  // of a 400 px width is 150 px.
  const UserValue a = InPixels(keys[next - 1], full);
  const UserValue b = InPixels(keys[next], full);
  // Choices have nothing in between, so the earlier one holds until the next key's time.
  if (setting.entry->type == PF_Param_POPUP) return a;
  // Keys of 10 at 1 s and 20 at 3 s give f = 0.25 at 1.5 s, and so 12.5.
  const double f =
      (seconds - keys[next - 1].seconds) / (keys[next].seconds - keys[next - 1].seconds);
  UserValue out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i] + (b[i] - a[i]) * f;
  return out;
}

// Points arrive in pixels of the full layer, and the scales take them to the size the host renders
// at; other types ignore the scales. Layer and group entries change nothing.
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
      // The cast loses nothing, as ParsePopup gives whole numbers and ValueAt does not blend them.
      host.SetPopup(entry.index, static_cast<A_long>(value[0]));
      break;
    case PF_Param_COLOR: {
      // Interpolated channels are fractional and round to the nearest, 127.5 to 128; they lie
      // between parsed values of 0 to 255, so they fit a byte.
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
  // Six significant digits: 0.1234567 becomes 0.123457, and 1234567 becomes 1.23457e+06.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string FormatShown(const ParamSpec& entry, double value) {
  const int decimals = entry.type == PF_Param_FIX_SLIDER ? entry.slider.precision : 2;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string shown = text;
  // Zeros are trimmed only behind a decimal point; otherwise 100 shown with no decimals would
  // shrink to 1.
  if (shown.find('.') != std::string::npos) {
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
  }
  // A small negative such as -0.001 prints as -0.00 at two decimals and is trimmed to "-0".
  return shown == "-0" ? "0" : shown;
}

std::string FormatExact(double value) {
  // A 16.16 value has at most 16 decimals, and a double holds it exactly.
  char text[48];
  // The smallest step, 1/65536, is 0.0000152587890625, which needs all 16 places. The point is
  // always printed, so trimming zeros cannot reach the whole part: 100 becomes "100." and then
  // "100".
  std::snprintf(text, sizeof text, "%.16f", value);
  std::string exact = text;
  exact.erase(exact.find_last_not_of('0') + 1);
  if (exact.back() == '.') exact.pop_back();
  return exact;
}

}  // namespace vox::cli
