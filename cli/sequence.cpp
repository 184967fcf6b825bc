// Frame patterns and frame lists of image sequences.
#include "cli/sequence.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <unordered_set>

#include "cli/errors.h"

namespace vox::cli {
namespace {

bool IsDigitMark(char c) {
  return c == '#' || c == '@';
}

// Zeros go in front only while the number is shorter than the width: 7 at width 4 gives 0007,
// 12345 stays whole, and width 0 pads nothing.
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
    // After the zero there must be one or two digits, so "%0d" and "%0100d" are no patterns and
    // stay in the path as text. "%04d" gives padding 4 and length 4; `width` is written only on
    // success.
    if (i == start || i - start > 2) return 0;
    std::from_chars(text.data() + start, text.data() + i, pad);
  }
  if (i >= text.size() || text[i] != 'd') return 0;
  *width = pad;
  return i + 1;
}

[[noreturn]] void RefuseSpec(std::string_view whole, const std::string& why) {
  throw UsageError("--frames " + text::Quoted(whole) + ": " + why);
}

// Frame numbers and steps are plain digits: '-' separates a range, so there
// is no sign. `what` is "frame" or "step".
long ParseNumber(std::string_view text, std::string_view item, std::string_view whole,
                 const char* what) {
  // A step of 0 is refused here because AddList divides by the step.
  const long least = std::string_view(what) == "step" ? 1 : 0;
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars accepts a leading minus, so the first character is tested too; otherwise "5--0"
  // would pass as the range 5 to 0.
  const bool digits = !text.empty() && text.front() >= '0' && text.front() <= '9';
  // A number too large for a long is still well formed, so it falls through to the range message
  // below. Its `ptr` stands past all its digits, so trailing characters are caught even then.
  if (!digits || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    RefuseSpec(whole,
               text::Quoted(item) + " is not a frame N, a range A-B or a stepped range A-BxS");
  }
  if (ec == std::errc::result_out_of_range || value < least || value > kMaxFrame) {
    RefuseSpec(whole, std::string(what) + " " + std::string(text) + " is outside " +
                          std::to_string(least) + " to " + std::to_string(kMaxFrame));
  }
  return value;
}

// Appends the frames of one comma-separated list, skipping those already seen.
void AddList(std::string_view list, std::string_view whole, std::vector<long>* frames,
             std::unordered_set<long>* seen) {
  std::size_t start = 0;
  while (true) {
    // Without a further comma the item runs to the end of the list, and `comma` equal to the size
    // ends the loop below. A trailing comma, as in "3,", leads to one more, empty item and is
    // refused like an empty list.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view item = list.substr(start, comma - start);
    if (item.empty()) RefuseSpec(whole, "an item of the list is empty");
    const std::size_t dash = item.find('-');
    long first = 0;
    long last = 0;
    long step = 1;
    if (dash == std::string_view::npos) {
      first = last = ParseNumber(item, item, whole, "frame");
    } else {
      first = ParseNumber(item.substr(0, dash), item, whole, "frame");
      std::string_view rest = item.substr(dash + 1);
      // The step is cut off before the range's end is parsed. A mark is looked for only after a
      // dash, so "7x2" reaches ParseNumber whole and is refused.
      if (const std::size_t mark = rest.find_first_of("x:"); mark != std::string_view::npos) {
        step = ParseNumber(rest.substr(mark + 1), item, whole, "step");
        rest = rest.substr(0, mark);
      }
      last = ParseNumber(rest, item, whole, "frame");
    }
    // Both ends and the step are at most kMaxFrame, so no sum below overflows.
    const long direction = first <= last ? 1 : -1;
    // The division drops an incomplete last step, so the range's end may be left out: 10-1x4
    // counts 9 / 4 + 1 = 3 frames, 10, 6 and 2.
    const long count = (last - first) * direction / step + 1;
    for (long i = 0; i < count; ++i) {
      const long frame = first + i * step * direction;
      // Repeats are skipped before the limit is checked, so only distinct frames count towards it.
      if (!seen->insert(frame).second) continue;
      if (frames->size() == kMaxFrameCount) {
        RefuseSpec(whole, "lists more than " + std::to_string(kMaxFrameCount) +
                              " frames; split it into several runs");
      }
      frames->push_back(frame);
    }
    if (comma == list.size()) return;
    start = comma + 1;
  }
}

// The frames a run of an even step from frames[begin] reaches, at least 1.
std::size_t EvenRun(const std::vector<long>& frames, std::size_t begin) {
  if (begin + 1 == frames.size()) return 1;
  // Negative for a list that counts down. The frames are expected to be distinct, as
  // ParseFrameSpec returns them, which keeps the step from being 0.
  const long step = frames[begin + 1] - frames[begin];
  std::size_t end = begin + 2;
  while (end < frames.size() && frames[end] - frames[end - 1] == step) ++end;
  return end - begin;
}

}  // namespace

// Expands the path for two frames and compares: only a real pattern makes the results differ,
// while an escape such as "%@" comes out the same both times.
bool HasFramePattern(std::string_view path) {
  return ExpandFrame(path, 0) != ExpandFrame(path, 1);
}

std::string ExpandFrame(std::string_view path, long frame) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    if (IsDigitMark(path[i])) {
      std::size_t run = 0;
      while (i + run < path.size() && IsDigitMark(path[i + run])) ++run;
      out += Padded(frame, run);
      i += run;
      continue;
    }
    if (path[i] == '%') {
      // Escapes are resolved before printf patterns are tried, so "%%04d" becomes the literal text
      // "%04d". A '%' that starts neither is copied as it stands.
      if (i + 1 < path.size() && (path[i + 1] == '%' || IsDigitMark(path[i + 1]))) {
        out += path[i + 1];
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

std::string FramePath(const std::string& path, long frame) {
  return ExpandFrame(path, frame);
}

std::vector<long> ParseFrameSpec(std::string_view text) {
  const std::size_t amp = std::min(text.find('&'), text.size());
  std::vector<long> frames;
  std::unordered_set<long> seen;
  AddList(text.substr(0, amp), text, &frames, &seen);
  // `start` stands on an '&', and the list after it runs to the next one or the end. Each such
  // list only removes frames, so the order of the first list survives; a trailing '&' leaves an
  // empty list, which AddList refuses.
  for (std::size_t start = amp; start < text.size();) {
    const std::size_t end = std::min(text.find('&', start + 1), text.size());
    std::vector<long> bounds;
    std::unordered_set<long> within;
    AddList(text.substr(start + 1, end - start - 1), text, &bounds, &within);
    std::erase_if(frames, [&](long frame) { return within.count(frame) == 0; });
    start = end;
  }
  if (frames.empty()) RefuseSpec(text, "no frame is in every list");
  return frames;
}

std::string FormatFrameSpec(const std::vector<long>& frames) {
  std::string text;
  for (std::size_t i = 0; i < frames.size();) {
    if (!text.empty()) text += ',';
    const std::size_t run = EvenRun(frames, i);
    // Two frames always make an even run, so a range starts at three. Only the first is written
    // here, because the second may open a longer run: 1,5,6,7 becomes "1,5-7".
    if (run < 3) {
      text += std::to_string(frames[i]);
      ++i;
      continue;
    }
    const long first = frames[i];
    const long last = frames[i + run - 1];
    const long step = frames[i + 1] - first;
    text += std::to_string(first) + '-' + std::to_string(last);
    // The order of the ends already carries the direction, so the step is written without its
    // sign: 10, 6, 2 becomes "10-2x4".
    if (step != 1 && step != -1) text += 'x' + std::to_string(step < 0 ? -step : step);
    i += run;
  }
  return text;
}

// `chunk` must be at least 1, as the loop advances by it. Frames 1 to 5 in chunks of 2 give the
// lines "1,2", "3,4" and "5".
std::string FrameChunksText(const std::vector<long>& frames, std::size_t chunk) {
  std::string text;
  for (std::size_t i = 0; i < frames.size(); i += chunk) {
    const auto begin = frames.begin() + static_cast<std::ptrdiff_t>(i);
    const auto end =
        frames.begin() + static_cast<std::ptrdiff_t>(std::min(i + chunk, frames.size()));
    text += FormatFrameSpec(std::vector<long>(begin, end)) + '\n';
  }
  return text;
}

}  // namespace vox::cli
