// From the page's controls to a render command line, and back to a request.
#include "cli/preview_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli_options.h"
#include "cli/errors.h"
#include "cli/host_time.h"
#include "cli/preview_request.h"
#include "text/printable.h"

namespace vox::cli {
namespace {

using nlohmann::json;

// Longer texts are no value of any parameter.
constexpr std::size_t kLongestText = 64;

// The result refers either into the view or to the fallback itself, so both must outlive it; a
// temporary passed as fallback would dangle. That is why the callers keep their fallbacks in
// static strings.
const std::string& TextMember(const json& view, const char* name, const std::string& fallback) {
  const auto found = view.find(name);
  if (found == view.end()) return fallback;
  if (!found->is_string() || found->get_ref<const std::string&>().size() > kLongestText) {
    throw UsageError(std::string(name) + ": give a short text");
  }
  return found->get_ref<const std::string&>();
}

// Sliders and angles are stored as 16.16, so values that store the same are
// the default; a point is scaled before it is stored, so only its own value is.
bool IsDefault(const ParamSpec& entry, const UserValue& value, const UserValue& dephault) {
  if (entry.type == PF_Param_POINT) return value == dephault;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (ToFixed(value[i]) != ToFixed(dephault[i])) return false;
  }
  return true;
}

// Checks run from cheap to costly: the key, the text's type and length, its shape, and last the
// parse, which throws on a bad value. The text is kept as written beside the default flag, so the
// command line later repeats what was typed and not a reformatted number.
ViewValue ReadValue(const std::string& key, const json& text, long full_width, long full_height) {
  const ParamSpec* entry = FindParam(key);
  if (entry == nullptr || entry->type == PF_Param_LAYER) {
    throw UsageError("no parameter " + text::Quoted(key) + " can be set here");
  }
  if (!text.is_string() || text.get_ref<const std::string&>().size() > kLongestText) {
    throw UsageError(key + ": give the value as a short text");
  }
  const std::string& value = text.get_ref<const std::string&>();
  // One value: keys over time are the command line's, and a comma belongs to a point only.
  if (value.find('@') != std::string::npos ||
      (entry->type != PF_Param_POINT && value.find(',') != std::string::npos)) {
    throw UsageError(key + "=" + value + ": give a single value");
  }
  const UserValue parsed = ParseValue(
      *entry, value, {static_cast<double>(full_width), static_cast<double>(full_height)});
  return {entry, value, IsDefault(*entry, parsed, DefaultValue(*entry, full_width, full_height))};
}

// Without an '=' the whole text is the key, since find then gives npos.
std::string KeyOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool IsShellSafe(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("_-./=,@%+:").find(c) != std::string_view::npos;
}

}  // namespace

UserValue DefaultValue(const ParamSpec& entry, long full_width, long full_height) {
  switch (entry.type) {
    case PF_Param_FIX_SLIDER:
      return {FromFixed(entry.slider.dephault), 0, 0};
    case PF_Param_POPUP:
      return {static_cast<double>(entry.popup.dephault), 0, 0};
    case PF_Param_COLOR:
      return {static_cast<double>(entry.color.red), static_cast<double>(entry.color.green),
              static_cast<double>(entry.color.blue)};
    case PF_Param_POINT:
      // A point is the one type whose default depends on the input's size, so the same entry gives
      // other pixels for another input.
      return {PointDefault(entry.point.x_dephault, static_cast<double>(full_width)),
              PointDefault(entry.point.y_dephault, static_cast<double>(full_height)), 0};
    case PF_Param_ANGLE:
      return {FromFixed(entry.angle), 0, 0};
    default:
      return {};
  }
}

PreviewView ReadView(const PreviewRequest& request, const json& view, long full_width,
                     long full_height) {
  if (!view.is_object()) throw UsageError("the view is a JSON object");
  PreviewView result;
  if (const auto values = view.find("values"); values != view.end()) {
    // Object keys are distinct, so more members than the table has entries must include one that
    // is no parameter.
    if (!values->is_object() || values->size() > kParamTable.size()) {
      throw UsageError("values: an object of parameter keys and texts");
    }
    for (const auto& [key, text] : values->items()) {
      result.values.push_back(ReadValue(key, text, full_width, full_height));
    }
  }
  static const std::string kNormal = "normal";
  const std::string& quality = TextMember(view, "quality", kNormal);
  if (quality != "normal" && quality != "high") throw UsageError("quality: normal or high");
  result.high_quality = quality == "high";

  static const std::string kFull = "1";
  const std::string& downsample = TextMember(view, "downsample", kFull);
  int x = 1;
  int y = 1;
  ParseDownsample(downsample, &x, &y);
  // A factor of 1 in both directions leaves the text empty, so "1" and "1,1" both end up with no
  // --downsample option.
  if (x != 1 || y != 1) result.downsample = downsample;

  if (const auto frame = view.find("frame"); frame != view.end()) {
    // Without --frames the list is empty, so a frame named by the view is refused.
    const std::vector<long>& frames = request.render.frames.value_or(std::vector<long>{});
    if (!frame->is_number_integer() ||
        std::find(frames.begin(), frames.end(), frame->get<long>()) == frames.end()) {
      throw UsageError("frame: one of the frames the preview was started with");
    }
    result.frame = frame->get<long>();
  } else if (request.render.frames) {
    // With --frames but no frame in the view, the first of the list is shown; front() relies on
    // that list not being empty.
    result.frame = request.render.frames->front();
  }
  static const std::string kStart;
  const std::string& time = TextMember(view, "time", kStart);
  if (!time.empty()) {
    double seconds = -1;
    const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), seconds);
    // The parse must use up the whole text: "1.5s" stops at the 's' and is refused. from_chars
    // also reads "inf" and "nan", hence the finite test. An empty time never gets here and counts
    // as not given, even with --frames.
    if (request.render.frames || error != std::errc() || end != time.data() + time.size() ||
        !std::isfinite(seconds) || seconds < 0 || seconds > static_cast<double>(kLatestSeconds)) {
      throw UsageError("time: seconds from 0 to " + std::to_string(kLatestSeconds) +
                       ", for a preview without --frames");
    }
    result.time = time;
  }
  return result;
}

std::vector<std::string> RenderWords(const PreviewRequest& request, const PreviewView& view,
                                     const std::string& output) {
  std::vector<std::string> words{"voxamere", "render", request.input};
  const auto option = [&words](const char* name, const std::string& value) {
    // An empty value drops the name too; otherwise the next option would be read as this one's
    // value.
    if (value.empty()) return;
    words.emplace_back(name);
    words.push_back(value);
  };
  option("--drop", request.drop);
  option("--comp", request.comp);
  const auto from_view = [&view](const std::string& key) {
    return std::any_of(view.values.begin(), view.values.end(),
                       [&key](const ViewValue& value) { return key == value.entry->key; });
  };
  for (const std::string& set : request.sets) {
    // A setting from the start of the preview is dropped when the view has the same key, even if
    // the view's value is the default. Started with key=3 and set back to its default in the page,
    // the key gets no --set at all, and the default applies again.
    if (!from_view(KeyOf(set))) option("--set", set);
  }
  for (const ViewValue& value : view.values) {
    if (!value.is_default) option("--set", std::string(value.entry->key) + "=" + value.text);
  }
  if (view.high_quality) option("--quality", "high");
  option("--downsample", view.downsample);
  if (view.frame) option("--frames", std::to_string(*view.frame));
  option("--time", view.time);
  // Compared as text, so "24.0" is still written out.
  if (request.fps != "24") option("--fps", request.fps);
  option("-o", output);
  return words;
}

RenderRequest ParseRenderWords(const std::vector<std::string>& words) {
  CLI::App app;
  CliOptions options;
  // Parsing fills options through app, so both must live until ToRequest has read them.
  AddCommands(app, options);
  // CLI11 takes the words last first, without the program's name.
  std::vector<std::string> reversed(words.rbegin(), words.rend() - 1);
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    throw UsageError(ExplainParseError(app, options, e.what()));
  }
  return ToRequest(options);
}

std::string ShellLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    // all_of is true for an empty word, so without the first test that word would vanish from the
    // line; it is written as two quotes instead.
    if (!word.empty() && std::all_of(word.begin(), word.end(), IsShellSafe)) {
      line += word;
      continue;
    }
    line += '\'';
    // Nothing can be escaped within single quotes, so a quote in the word closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace vox::cli
