// The walk keeps one frame per open array or object and one pointer string
// that grows and shrinks with it, so deep or long files cost little.
#include "scene/json_walk.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace vox::scene {
namespace {

// Finds the values of a JSON text in one forward scan and hands each to a visitor. Run shares a
// cursor and line counter with the skipping helpers; each pass of its loop either closes the
// innermost container or reports one value, and an opening bracket pushes the frame that guides
// the next passes. Syntax is assumed, not checked: the colon after a key is stepped over without a
// look.
struct Frame {
  bool object;
  char close;
  long index;                  // members seen so far
  std::size_t pointer_length;  // the container's own pointer
  std::set<std::string> keys;  // objects only
};

class Walker {
 public:
  explicit Walker(std::string_view text) : text_(text) {}

  void Run(const std::function<bool(const JsonSite&)>& visit) {
    std::vector<Frame> open;
    JsonSite site;
    for (;;) {
      SkipSpace();
      site.repeated_key = false;
      if (!open.empty()) {
        Frame& frame = open.back();
        if (AtEnd()) return;
        if (text_[pos_] == frame.close) {
          ++pos_;
          // Back to the container's own pointer, dropping what its last member appended.
          pointer_.resize(frame.pointer_length);
          open.pop_back();
          if (open.empty()) return;
          continue;
        }
        if (frame.index > 0 && text_[pos_] == ',') {
          ++pos_;
          SkipSpace();
        }
        // Drops the previous member's token: from "/lights/0" the length 7 leaves "/lights", and
        // the next element makes it "/lights/1".
        pointer_.resize(frame.pointer_length);
        pointer_ += '/';
        if (frame.object) {
          std::string key = Key();
          SkipSpace();
          ++pos_;  // ':'
          pointer_ += EscapePointerToken(key);
          // A refused insert marks the repeat. The move must follow the escaping above, which
          // still needs the key.
          site.repeated_key = !frame.keys.insert(std::move(key)).second;
        } else {
          pointer_ += std::to_string(frame.index);
        }
        ++frame.index;
        SkipSpace();
      }
      if (AtEnd()) return;

      site.pointer = pointer_;
      site.line = line_;
      site.depth = static_cast<int>(open.size());
      const std::size_t start = pos_;
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        site.token = text_.substr(start, 1);
        if (!visit(site)) return;
        ++pos_;
        // Pushed after the visit, so a container's depth leaves itself out: the root has 0, its
        // members 1.
        open.push_back({c == '{', c == '{' ? '}' : ']', 0, pointer_.size(), {}});
        continue;
      }
      if (c == '"') {
        SkipString();
      } else {
        while (!AtEnd() &&
               std::string_view(",]} \t\r\n").find(text_[pos_]) == std::string_view::npos)
          ++pos_;
      }
      site.token = text_.substr(start, pos_ - start);
      if (!visit(site) || open.empty()) return;
    }
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipSpace() {
    while (!AtEnd() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  // A backslash takes the next character with it, so an escaped quote does not end the string. In
  // cut-off text pos_ can pass the end, which AtEnd allows for.
  void SkipString() {
    ++pos_;
    while (!AtEnd() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    ++pos_;
  }

  // The key at pos_, its escapes decoded.
  std::string Key() {
    const std::size_t start = pos_;
    SkipString();
    const std::string_view quoted = text_.substr(start, pos_ - start);
    if (quoted.size() < 2) return {};
    if (quoted.find('\\') == std::string_view::npos) {
      return std::string(quoted.substr(1, quoted.size() - 2));
    }
    return nlohmann::json::parse(quoted).get<std::string>();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::string pointer_;
};

}  // namespace

void WalkJson(std::string_view text, const std::function<bool(const JsonSite&)>& visit) {
  Walker(text).Run(visit);
}

std::string EscapePointerToken(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  // One pass keeps added tildes from being escaped again: "a/b~" gives "a~1b~0".
  for (const char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

}  // namespace vox::scene
