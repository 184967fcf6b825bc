// What `voxamere preview` was asked for: the files it may render, the values
// it starts from as typed, and where it listens.
#pragma once

#include <string>
#include <vector>

#include "cli/render_request.h"

namespace vox::cli {

struct CliOptions;

struct PreviewRequest {
  // The files and starting values as typed, which every command line the
  // page shows repeats.
  std::string input;
  std::string drop;
  std::string comp;
  std::vector<std::string> sets;
  std::string frames;  // empty: a still
  std::string fps;
  // The same, checked as `render` checks them.
  RenderRequest render;
  int port = 0;  // 0: a free one
};

// Throws UsageError for what `render` would refuse.
PreviewRequest ToPreviewRequest(const CliOptions& options);

}  // namespace vox::cli
