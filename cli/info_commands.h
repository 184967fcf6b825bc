// The params and about sub-commands: what the effect says of itself, in UTF-8.
#pragma once

#include <string>

#include "host_api/effect_api.h"

namespace vox::cli {

// "slider", "popup", "colour", "point", "angle", "layer", "group", "group end".
const char* TypeName(PF_ParamType type);

// Every parameter of the table: key, type, whether it can be animated, id,
// display name, gloss, ranges in user units and default. Values are rounded as
// the parameter displays them, or given to every stored decimal when exact.
// Throws RenderError if a GBK name does not decode to its UTF-8 twin, which
// would mean the table is wrong.
std::string ParamsText(bool exact);

// The effect's about text as it answers the about command, with its carriage
// returns as line ends.
std::string AboutText();

}  // namespace vox::cli
