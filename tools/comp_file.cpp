// Composition files: JSON parsed through nlohmann, each value traced back to
// its line so that every complaint names where to look.
#include "tools/comp_file.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/errors.h"

namespace vox::cli {
namespace {

using nlohmann::json;

std::string EscapePointerToken(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

// The line on which each value starts, keyed by JSON pointer. The text has
// already been parsed, so the scan can trust its syntax.
class LineMap {
 public:
  // The whole scan happens here. Later lookups use only the map, so the text need not outlive the
  // constructor.
  explicit LineMap(std::string_view text) : text_(text) { Value(""); }
  int LineOf(const std::string& pointer) const {
    const auto it = lines_.find(pointer);
    return it == lines_.end() ? 1 : it->second;
  }

 private:
  // The one place where lines are counted. That is enough because JSON allows no raw newline
  // inside a string, and the other scans stop at whitespace.
  void Skip() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  // Starts on the opening quote and ends just past the closing one. A backslash is skipped
  // together with the character after it, so an escaped quote does not end the string.
  std::string String() {
    const std::size_t start = ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    const std::string raw(text_.substr(start, pos_ - start));
    ++pos_;
    return raw.find('\\') == std::string::npos ? raw
                                               : json::parse("\"" + raw + "\"").get<std::string>();
  }
  // Records the line of one value and moves past it, calling itself for members and elements. The
  // first light's type in a file ends up under "/lights/0/type". If a key is repeated, the later
  // line replaces the earlier one.
  void Value(const std::string& pointer) {
    Skip();
    if (pos_ >= text_.size()) return;
    lines_[pointer] = line_;
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      for (int index = 0;; ++index) {
        Skip();
        if (pos_ >= text_.size() || text_[pos_] == close) break;
        // Array elements are named by their index; in an object the key replaces it.
        std::string token = std::to_string(index);
        if (c == '{') {
          token = EscapePointerToken(String());
          Skip();
          ++pos_;  // ':'
        }
        Value(pointer + "/" + token);
        Skip();
        if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
      }
      ++pos_;
    } else if (c == '"') {
      String();
    } else {
      // Numbers, true, false and null run up to the next comma, closing bracket or whitespace,
      // which is left for the caller.
      while (pos_ < text_.size() &&
             std::string_view(",]} \t\r\n").find(text_[pos_]) == std::string_view::npos)
        ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::map<std::string, int> lines_;
};

// Turns the parsed JSON into a Scene and stops at the first thing it cannot accept. Each helper
// receives a value together with its JSON pointer, and Fail turns that pointer into a line through
// the LineMap. Read handles the root and hands each element to Light, which uses Type, Number,
// Vector and Color for the fields.
class SceneReader {
 public:
  SceneReader(std::string path, std::string_view text) : path_(std::move(path)), lines_(text) {}

  // Throws a message such as "scene.json:12: /lights/0/type: ...". Being noreturn, it lets Type
  // and Color end in a call to it without returning a value.
  [[noreturn]] void Fail(const std::string& pointer, const std::string& what) const {
    throw RenderError(path_ + ":" + std::to_string(lines_.LineOf(pointer)) + ": " +
                      (pointer.empty() ? "" : pointer + ": ") + what);
  }

  // An empty "lights" array is accepted and gives a scene without lights; a missing one is an
  // error.
  Scene Read(const json& root) const {
    if (!root.is_object()) Fail("", "expected an object with a \"lights\" array");
    for (const auto& [key, value] : root.items()) {
      if (key != "lights")
        Fail("/" + EscapePointerToken(key), "unknown field (expected \"lights\")");
    }
    const auto lights = root.find("lights");
    if (lights == root.end() || !lights->is_array()) Fail("", "expected a \"lights\" array");
    Scene scene;
    for (std::size_t i = 0; i < lights->size(); ++i) {
      scene.lights.push_back(Light((*lights)[i], "/lights/" + std::to_string(i)));
    }
    return scene;
  }

 private:
  SceneLight Light(const json& object, const std::string& at) const {
    if (!object.is_object()) Fail(at, "a light is an object");
    static const char* const kFields[] = {"name",         "type",  "position",  "point_of_interest",
                                          "orientation",  "color", "intensity", "cone_angle",
                                          "cone_feather", "active"};
    // Unknown names are refused so that a misspelt optional field is reported instead of quietly
    // leaving its default in place.
    for (const auto& [key, value] : object.items()) {
      bool known = false;
      for (const char* field : kFields) known = known || key == field;
      if (!known) Fail(at + "/" + EscapePointerToken(key), "unknown field of a light");
    }
    // Optional fields that are absent keep the values SceneLight starts with.
    SceneLight light;
    if (const auto it = object.find("name"); it != object.end()) {
      if (!it->is_string()) Fail(at + "/name", "expected a string");
      light.name = it->get<std::string>();
    }
    const auto type = object.find("type");
    if (type == object.end()) Fail(at, "a light needs a \"type\"");
    light.type = Type(*type, at + "/type");

    // Only an ambient light may leave out its position; for the other types the place matters.
    const bool ambient = light.type == AEGP_LightType_AMBIENT;
    if (const auto it = object.find("position"); it != object.end()) {
      light.position = Vector(*it, at + "/position");
    } else if (!ambient) {
      Fail(at, "a light needs a \"position\" [x, y, z]");
    }
    const auto poi = object.find("point_of_interest");
    const auto orientation = object.find("orientation");
    // Both fields decide where the light points. AddToComposition would use the orientation and
    // ignore the other, so the conflict is reported here.
    if (poi != object.end() && orientation != object.end()) {
      Fail(at + "/orientation", "give point_of_interest or orientation, not both");
    }
    if (poi != object.end()) light.point_of_interest = Vector(*poi, at + "/point_of_interest");
    if (orientation != object.end()) light.orientation = Vector(*orientation, at + "/orientation");
    if (const auto it = object.find("color"); it != object.end())
      light.color = Color(*it, at + "/color");
    light.intensity = Number(object, "intensity", at, light.intensity);
    light.cone_angle = Number(object, "cone_angle", at, light.cone_angle);
    // The range is checked for all light types, not just for spots, and also when the default was
    // used.
    if (light.cone_angle <= 0 || light.cone_angle > 180) {
      Fail(at + "/cone_angle", "must be above 0 and at most 180 degrees");
    }
    light.cone_feather = Number(object, "cone_feather", at, light.cone_feather);
    if (light.cone_feather < 0 || light.cone_feather > 100) {
      Fail(at + "/cone_feather", "must be 0 to 100 percent");
    }
    if (const auto it = object.find("active"); it != object.end()) {
      if (!it->is_boolean()) Fail(at + "/active", "expected true or false");
      light.active = it->get<bool>();
    }
    return light;
  }

  // Names must match exactly, including case. A value that is not a string reaches the same error,
  // and dump() shows it as it would stand in the file.
  AEGP_LightType Type(const json& value, const std::string& at) const {
    static const std::pair<const char*, AEGP_LightType> kTypes[] = {
        {"parallel", AEGP_LightType_PARALLEL},
        {"spot", AEGP_LightType_SPOT},
        {"point", AEGP_LightType_POINT},
        {"ambient", AEGP_LightType_AMBIENT}};
    if (value.is_string()) {
      for (const auto& [name, type] : kTypes) {
        if (value.get<std::string>() == name) return type;
      }
    }
    Fail(at, "unknown light type " + value.dump() + "; use parallel, spot, point or ambient");
  }

  // Only a missing key yields the fallback. A key present with null or a string is an error.
  double Number(const json& object, const char* key, const std::string& at, double fallback) const {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_number()) Fail(at + "/" + key, "expected a number");
    return it->get<double>();
  }

  host::Vec3 Vector(const json& value, const std::string& at) const {
    // The size is tested before the elements are indexed; the order of the conditions matters.
    if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_number() ||
        !value[2].is_number()) {
      Fail(at, "expected [x, y, z], three numbers");
    }
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
  }

  // Accepts three numbers, passed on unclamped so that a channel may exceed 1.0, or a hex string:
  // "#ff8000" gives 1.0, about 0.502 and 0. The leading 1.0 in both results is alpha, which the
  // file cannot set.
  AEGP_ColorVal Color(const json& value, const std::string& at) const {
    if (value.is_array() && value.size() == 3 && value[0].is_number() && value[1].is_number() &&
        value[2].is_number()) {
      return {1.0, value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
    }
    if (value.is_string()) {
      const std::string text = value.get<std::string>();
      unsigned rgb = 0;
      std::size_t used = 0;
      if (text.size() == 7 && text[0] == '#') {
        try {
          rgb = static_cast<unsigned>(std::stoul(text.substr(1), &used, 16));
        } catch (const std::exception&) {
          used = 0;
        }
      }
      // stoul stops quietly at the first character that is not a digit, so "#12zz56" consumes only
      // 2 and falls through to the error.
      if (used == 6) {
        return {1.0, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                (rgb & 0xFF) / 255.0};
      }
    }
    Fail(at, "expected \"#rrggbb\" or [r, g, b] with 1.0 as full");
  }

  std::string path_;
  LineMap lines_;
};

// "[json.exception.parse_error.101] parse error at line 3, column 5: syntax
// error ..." without its prefix, which repeats what the location says.
std::string ParseReason(const std::string& what) {
  // The search begins at "parse error" with a space, which the bracketed "parse_error" does not
  // match. The first ": " after it ends the position, so the example above becomes "syntax error
  // ...".
  const std::size_t at = what.find("parse error");
  const std::size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

}  // namespace

// Parses before SceneReader is built, since LineMap relies on valid syntax. Syntax errors
// therefore get their line and column here, and errors of content get their line from the map.
Scene LoadScene(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw RenderError("cannot read " + path + ": no such file; check the --comp path");
  std::ostringstream buffer;
  buffer << file.rdbuf();
  const std::string text = buffer.str();
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    const std::size_t end = std::min(e.byte == 0 ? 0 : e.byte - 1, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (text[i] == '\n') ++line, line_start = i + 1;
    }
    throw RenderError(path + ":" + std::to_string(line) + ":" +
                      std::to_string(end - line_start + 1) + ": " + ParseReason(e.what()));
  }
  return SceneReader(path, text).Read(root);
}

// Adds one layer per light in file order. An explicit orientation decides the rotation; otherwise
// the light faces its own point of interest, or default_target if it has none.
void AddToComposition(const Scene& scene, host::Composition& composition,
                      host::Vec3 default_target) {
  for (const SceneLight& light : scene.lights) {
    const A_Matrix4 to_world =
        light.orientation
            ? host::OrientedMatrix(light.position, light.orientation->x, light.orientation->y,
                                   light.orientation->z)
            : host::LookAtMatrix(light.position, light.point_of_interest.value_or(default_target));
    host::Layer layer = host::Layer::Light(light.type, to_world, light.intensity, light.color);
    layer.name = light.name.empty() ? "light" : light.name;
    layer.cone_angle = light.cone_angle;
    layer.cone_feather = light.cone_feather;
    layer.active = light.active;
    composition.Add(layer);
  }
}

}  // namespace vox::cli
