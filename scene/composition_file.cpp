// Composition files: JSON parsed through nlohmann, each complaint traced back
// to the line and the JSON pointer of the value it is about.
#include "scene/composition_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/scene_error.h"
#include "scene/json_walk.h"
#include "text/printable.h"

namespace vox::scene {
namespace {

using nlohmann::json;

namespace fs = std::filesystem;

// In the words the renderer uses for image files; the codes are portable, as
// the plug-ins read these files too.
std::string CauseOf(const std::error_code& error) {
  const std::error_condition condition = error.default_error_condition();
  if (condition == std::errc::no_such_file_or_directory) {
    return "no such file; check the --comp path";
  }
  if (condition == std::errc::too_many_symbolic_link_levels) {
    return "a symlink loop (too many levels of symbolic links)";
  }
  if (condition == std::errc::permission_denied) return "permission denied";
  if (condition == std::errc::not_a_directory) return "a part of the path is not a directory";
  return error.message();
}

std::string KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

[[noreturn]] void TooLarge(const std::string& path) {
  throw SceneError(path + " is larger than " + std::to_string(kMaxCompositionBytes >> 20) +
                   " MB, more than a composition file may hold");
}

// Pipes and devices are refused before a byte is read: one could block for
// ever, another never end.
std::string ReadCompositionFile(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) throw SceneError("cannot read " + path + ": " + CauseOf(error));
  if (!fs::is_regular_file(status)) {
    throw SceneError("cannot read " + path + ": " + KindOf(status.type()) +
                     ", not a composition file");
  }
  if (const std::uintmax_t size = fs::file_size(path, error);
      !error && size > kMaxCompositionBytes) {
    TooLarge(path);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw SceneError("cannot read " + path + ": " +
                     CauseOf(std::error_code(errno, std::generic_category())));
  }
  // The size may change while the file is read; the limit holds whatever it does.
  std::string text;
  std::vector<char> chunk(1 << 16);
  while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxCompositionBytes) TooLarge(path);
  }
  if (file.bad()) throw SceneError("cannot read " + path + ": the read failed");
  return text;
}

// The first byte that is not part of UTF-8 text (or is a NUL), if any.
std::optional<std::size_t> FirstBinaryByte(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = text::Utf8SequenceLength(text, i);
    if (length == 0 || text[i] == '\0') return i;
    i += length;
  }
  return std::nullopt;
}

// Line (from 1) and column (from 1, in bytes) of a byte offset.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') line++, line_start = i + 1;
  }
  return {line, offset - line_start + 1};
}

std::string Location(const std::string& name, int line, std::string_view pointer) {
  return name + ":" + std::to_string(line) + ": " +
         (pointer.empty() ? std::string() : text::Printable(pointer, 200) + ": ");
}

// "[json.exception.parse_error.101] parse error at line 3, column 5: syntax
// error ..." without its prefix, which repeats what the location says.
std::string ParseReason(const std::string& what) {
  const std::size_t at = what.find("parse error");
  const std::size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
  return text::Printable(colon == std::string::npos ? what : what.substr(colon + 2), 160);
}

// A number token that the parser got to but could not hold.
bool OverflowsDouble(std::string_view token) {
  const bool number = !token.empty() && (token[0] == '-' || (token[0] >= '0' && token[0] <= '9'));
  return number && !json::accept(token);
}

// Builds the document from the parser's events, refusing nesting past the
// limit before it costs anything. (The parser's own depth callback rescans
// every parent on each closing brace, which is quadratic in the lights.)
class DocumentBuilder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return Add(nullptr); }
  bool boolean(bool value) override { return Add(value); }
  bool number_integer(number_integer_t value) override { return Add(value); }
  bool number_unsigned(number_unsigned_t value) override { return Add(value); }
  bool number_float(number_float_t value, const string_t&) override { return Add(value); }
  bool string(string_t& value) override { return Add(std::move(value)); }
  bool binary(binary_t&) override { return false; }  // never in JSON text
  bool start_object(std::size_t) override { return Open(json::object()); }
  bool key(string_t& key) override {
    slot_ = &(*open_.back())[key];
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(json::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception& error) override {
    if (const auto* syntax = dynamic_cast<const json::parse_error*>(&error)) {
      syntax_error_ = syntax->what();
      error_byte_ = syntax->byte;
    }
    return false;
  }

  json& root() { return root_; }
  // Empty unless the text is not JSON; the byte counts from 1.
  const std::string& syntax_error() const { return syntax_error_; }
  std::size_t error_byte() const { return error_byte_; }

 private:
  json* Place(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool Add(json value) {
    Place(std::move(value));
    return true;
  }
  bool Open(json container) {
    if (open_.size() >= static_cast<std::size_t>(kMaxCompositionNesting)) return false;
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> open_;
  json* slot_ = nullptr;
  std::string syntax_error_;
  std::size_t error_byte_ = 0;
};

// The parse, with every failure as a message: syntax errors by line and
// column, nesting, number overflow and repeated keys by line and pointer.
json ParseJson(std::string_view text, const std::string& name) {
  if (const std::optional<std::size_t> at = FirstBinaryByte(text)) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(text[*at]));
    throw SceneError(name + ":" + std::to_string(LineAndColumn(text, *at).first) +
                     ": binary data (byte " + byte + "), not JSON text");
  }
  DocumentBuilder builder;
  // Stopped early without a syntax error: by the nesting limit or a number
  // overflow, both found again by the walk below.
  const bool stopped = !json::sax_parse(text, &builder);
  if (!builder.syntax_error().empty()) {
    const std::size_t byte = builder.error_byte();
    const std::size_t end = std::min<std::size_t>(byte == 0 ? 0 : byte - 1, text.size());
    const auto [line, column] = LineAndColumn(text, end);
    throw SceneError(name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                     ParseReason(builder.syntax_error()));
  }
  // The text is valid up to where the parser stopped, so the walk finds the
  // place; after a full parse it looks for keys given twice, which the parser
  // silently resolves to the last.
  std::string problem;
  WalkJson(text, [&](const JsonSite& site) {
    std::string what;
    if (site.repeated_key) {
      what = "given twice; give each key once";
    } else if (site.depth >= kMaxCompositionNesting && site.token.size() == 1 &&
               (site.token[0] == '[' || site.token[0] == '{')) {
      what = "nested deeper than " + std::to_string(kMaxCompositionNesting) + " levels";
    } else if (stopped && OverflowsDouble(site.token)) {
      what = text::Printable(site.token, 60) + " is beyond the range of numbers";
    } else {
      return true;
    }
    problem = Location(name, site.line, site.pointer) + what;
    return false;
  });
  if (!problem.empty()) throw SceneError(problem);
  if (stopped) throw SceneError(name + ": not a composition file the parser can read");
  return std::move(builder.root());
}

class SceneReader {
 public:
  SceneReader(std::string name, std::string_view text) : name_(std::move(name)), text_(text) {}

  // The line is found by walking the text again: only a failing file pays.
  [[noreturn]] void Fail(const std::string& pointer, const std::string& what) const {
    int line = 1;
    WalkJson(text_, [&](const JsonSite& site) {
      if (site.pointer != pointer) return true;
      line = site.line;
      return false;
    });
    throw SceneError(Location(name_, line, pointer) + what);
  }

  Scene Read(const json& root) const {
    if (!root.is_object()) Fail("", "expected an object with a \"lights\" array");
    for (const auto& [key, value] : root.items()) {
      if (key != "lights")
        Fail("/" + EscapePointerToken(key), "unknown field (expected \"lights\")");
    }
    const auto lights = root.find("lights");
    if (lights == root.end() || !lights->is_array()) Fail("", "expected a \"lights\" array");
    Scene scene;
    scene.lights.reserve(lights->size());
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
    for (const auto& [key, value] : object.items()) {
      bool known = false;
      for (const char* field : kFields) known = known || key == field;
      if (!known) Fail(at + "/" + EscapePointerToken(key), "unknown field of a light");
    }
    SceneLight light;
    if (const auto it = object.find("name"); it != object.end()) {
      if (!it->is_string()) Fail(at + "/name", "expected a string");
      light.name = it->get<std::string>();
    }
    const auto type = object.find("type");
    if (type == object.end()) Fail(at, "a light needs a \"type\"");
    light.type = Type(*type, at + "/type");

    const bool ambient = light.type == AEGP_LightType_AMBIENT;
    if (const auto it = object.find("position"); it != object.end()) {
      light.position = Vector(*it, at + "/position");
    } else if (!ambient) {
      Fail(at, "a light needs a \"position\" [x, y, z]");
    }
    const auto poi = object.find("point_of_interest");
    const auto orientation = object.find("orientation");
    if (poi != object.end() && orientation != object.end()) {
      Fail(at + "/orientation", "give point_of_interest or orientation, not both");
    }
    if (poi != object.end()) light.point_of_interest = Vector(*poi, at + "/point_of_interest");
    if (orientation != object.end()) light.orientation = Vector(*orientation, at + "/orientation");
    if (const auto it = object.find("color"); it != object.end())
      light.color = Color(*it, at + "/color");
    light.intensity = Number(object, "intensity", at, light.intensity);
    light.cone_angle = Number(object, "cone_angle", at, light.cone_angle);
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
    Fail(at, "unknown light type " + text::Printable(value.dump(), 60) +
                 "; use parallel, spot, point or ambient");
  }

  double Number(const json& object, const char* key, const std::string& at, double fallback) const {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_number()) Fail(at + "/" + key, "expected a number");
    return it->get<double>();
  }

  Vec3 Vector(const json& value, const std::string& at) const {
    if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_number() ||
        !value[2].is_number()) {
      Fail(at, "expected [x, y, z], three numbers");
    }
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
  }

  // "#rrggbb" or [r, g, b] as fractions; 255-style channels are refused
  // rather than lighting the scene 255 times over.
  AEGP_ColorVal Color(const json& value, const std::string& at) const {
    static const std::string kForms =
        "write \"#rrggbb\" or [r, g, b] with fractions 0 to 1, such as [1, 0.5, 0]";
    if (value.is_array() && value.size() == 3 && value[0].is_number() && value[1].is_number() &&
        value[2].is_number()) {
      double rgb[3];
      for (std::size_t i = 0; i < 3; ++i) {
        rgb[i] = value[i].get<double>();
        if (!(rgb[i] >= 0.0 && rgb[i] <= 1.0)) {
          Fail(at + "/" + std::to_string(i), "colour channels run from 0 to 1; " + kForms);
        }
      }
      return {1.0, rgb[0], rgb[1], rgb[2]};
    }
    if (value.is_string()) {
      const std::string& text = value.get_ref<const std::string&>();
      unsigned rgb = 0;
      const char* digits = text.data() + 1;
      const char* end = text.data() + text.size();
      const bool hex = text.size() == 7 && text[0] == '#' &&
                       std::all_of(digits, end, [](char c) { return std::isxdigit(c) != 0; }) &&
                       std::from_chars(digits, end, rgb, 16).ptr == end;
      if (hex) {
        return {1.0, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                (rgb & 0xFF) / 255.0};
      }
    }
    Fail(at, "not a colour; " + kForms);
  }

  std::string name_;
  std::string_view text_;
};

}  // namespace

Scene LoadScene(const std::string& path) {
  return ParseScene(ReadCompositionFile(path), path);
}

Scene ParseScene(std::string_view text, const std::string& name) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  const json root = ParseJson(text, name);
  return SceneReader(name, text).Read(root);
}

}  // namespace vox::scene
