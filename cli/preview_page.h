// The preview's page: one HTML file with its script and styles, built into
// the program from cli/preview_page.html.
#pragma once

#include <string_view>

namespace vox::cli {

std::string_view PreviewPage();

}  // namespace vox::cli
