// A walk over JSON text that finds where each value sits: its JSON pointer,
// its line and its nesting depth, in document order and without recursion.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vox::scene {

// One value as the walk meets it; the views live until the next value.
struct JsonSite {
  std::string_view pointer;  // "" for the root, "/lights/0/color", keys escaped
  int line = 1;
  int depth = 0;              // arrays and objects around the value
  std::string_view token;     // a scalar's text, or the bracket that opens a container
  bool repeated_key = false;  // its key came earlier in the same object
};

// Calls visit for every value until it returns false. The text must be valid
// JSON up to the value where the walk stops. Memory grows with the depth and
// the keys of the objects open at a time, never with the number of values.
void WalkJson(std::string_view text, const std::function<bool(const JsonSite&)>& visit);

// A key as a JSON-pointer token: '~' becomes "~0" and '/' becomes "~1".
std::string EscapePointerToken(std::string_view key);

}  // namespace vox::scene
