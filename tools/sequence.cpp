// Frame patterns and ranges of image sequences.
#include "tools/sequence.h"

#include <charconv>
#include <cstddef>

#include "tools/errors.h"

namespace vox::cli {
namespace {

// Recognises frame patterns in file names, fills in frame numbers and parses frame ranges.
// ExpandFrame scans a path once from left to right, asks PrintfPattern about a '%' that doesn't
// begin "%%", and formats numbers through Padded. ParseFrameRange sends each end through
// ParseFrame, which quotes the whole argument in its error.
std::string Padded(long frame, std::size_t width) {
  std::string digits = std::to_string(frame);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Length of a %d / %0Nd at text[0] ('%'), and its padding; 0 if none.
std::size_t PrintfPattern(std::string_view text, std::size_t* width) {
  std::size_t i = 1;
  std::size_t pad = 0;
  if (i < text.size() && text[i] == '0') {
    ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // One or two digits must follow the 0: %04d has padding 4, while %0d and %0123d are not
    // patterns.
    if (i == start || i - start > 2) return 0;
    std::from_chars(text.data() + start, text.data() + i, pad);
  }
  if (i >= text.size() || text[i] != 'd') return 0;
  *width = pad;
  return i + 1;
}

long ParseFrame(std::string_view text, std::string_view whole) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < 0) {
    throw UsageError(std::string("--frames ") + Quoted(whole) +
                     ": write FIRST-LAST with frame numbers of 0 or more");
  }
  return value;
}

}  // namespace

bool HasFramePattern(std::string_view path) {
  // Expands with two different numbers: a pattern makes the results differ, whereas "%%" gives '%'
  // both times and so doesn't count.
  return ExpandFrame(path, 0) != ExpandFrame(path, 1);
}

std::string ExpandFrame(std::string_view path, long frame) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    if (path[i] == '#') {
      std::size_t run = 0;
      while (i + run < path.size() && path[i + run] == '#') ++run;
      out += Padded(frame, run);
      i += run;
      continue;
    }
    if (path[i] == '%') {
      if (i + 1 < path.size() && path[i + 1] == '%') {
        out += '%';
        i += 2;
        continue;
      }
      std::size_t width = 0;
      if (const std::size_t length = PrintfPattern(path.substr(i), &width); length > 0) {
        out += Padded(frame, width);
        i += length;
        continue;
      }
    }
    out += path[i++];
  }
  return out;
}

FrameRange ParseFrameRange(std::string_view text) {
  // Splits at the first dash, so "-5" leaves an empty first number and "3--1" a negative last one;
  // ParseFrame rejects both.
  const std::size_t dash = text.find('-');
  FrameRange range;
  if (dash == std::string_view::npos) {
    range.first = range.last = ParseFrame(text, text);
  } else {
    range.first = ParseFrame(text.substr(0, dash), text);
    range.last = ParseFrame(text.substr(dash + 1), text);
  }
  if (range.last < range.first) {
    throw UsageError(std::string("--frames ") + Quoted(text) +
                     ": the last frame comes before the first");
  }
  return range;
}

}  // namespace vox::cli
