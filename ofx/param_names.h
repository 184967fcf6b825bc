// How the parameter table's entries are named among OpenFX parameters.
#pragma once

#include <string>
#include <vector>

#include "effect/param_table.h"

namespace vox::ofx {

// The table's stable key; groups, which have none, are named by their id.
std::string OfxParamName(const ParamSpec& entry);

// The popup's choices in UTF-8, in order.
std::vector<std::string> ChoiceLabels(const ParamSpec& entry);

// The table entries that become OpenFX parameters: all but the layers, which
// are clips here.
bool IsOfxParam(const ParamSpec& entry);

}  // namespace vox::ofx
