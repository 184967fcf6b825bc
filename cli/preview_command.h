// The page's view of the render, checked as the command line checks it, and
// the `voxamere render` command that gives the same picture: the preview
// renders what that command parses to, so the two cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cli/render_request.h"

namespace vox::cli {

struct PreviewRequest;

// The output the command line names: the page's picture is that file.
inline constexpr const char* kPreviewOutput = "preview.png";

// A value the page set, in the units `params` shows.
struct ViewValue {
  const ParamSpec* entry = nullptr;
  std::string text;
  bool is_default = false;  // then no --set is written for it
};

struct PreviewView {
  std::vector<ViewValue> values;  // each replaces what the command line gave
  bool high_quality = false;
  std::string downsample;     // N or N,M; empty: the full size
  std::optional<long> frame;  // one of the request's frames
  std::string time;           // seconds, for a still; empty: 0
};

// The value the effect starts from, in user units; points in pixels of the
// full-size input.
UserValue DefaultValue(const ParamSpec& entry, long full_width, long full_height);

// The page's JSON: {"values": {key: text}, "quality": "normal"|"high",
// "downsample": "N[,M]", "frame": N, "time": "S"}, every member optional.
// Points are full-size pixels, so their defaults need the input's size.
// Throws UsageError naming what is refused.
PreviewView ReadView(const PreviewRequest& request, const nlohmann::json& view, long full_width,
                     long full_height);

// `voxamere render …` word by word, the program's name first.
std::vector<std::string> RenderWords(const PreviewRequest& request, const PreviewView& view,
                                     const std::string& output = kPreviewOutput);

// The words parsed by the command line's own parser, as `render` would run them.
RenderRequest ParseRenderWords(const std::vector<std::string>& words);

// The words as one line a POSIX shell reads back word for word.
std::string ShellLine(const std::vector<std::string>& words);

}  // namespace vox::cli
