// The math and text members of the utility callbacks: the C library's own.
#pragma once

#include "host_api/effect_api.h"

namespace vox::adapter {

PF_ANSICallbacks AnsiCallbacks();

}  // namespace vox::adapter
