// What the page builds its controls from: every parameter of the table as
// `params` lists it, the frames or times there are, and the files rendered.
#pragma once

#include <nlohmann/json.hpp>

namespace vox::cli {

struct PreviewRequest;

// Points are offered in pixels of the full-size input.
nlohmann::json PageState(const PreviewRequest& request, long full_width, long full_height);

}  // namespace vox::cli
