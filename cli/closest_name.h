// "Did you mean": the known name nearest a misspelt one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vox::cli {

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
int EditDistance(std::string_view a, std::string_view b);

// The name nearest word, if it is near enough to be what was meant (about one
// edit in three letters); empty otherwise.
std::string ClosestName(std::string_view word, const std::vector<std::string>& names);

// "; did you mean 'x'?" for the nearest name, or empty.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& names);

}  // namespace vox::cli
