// The failure convention: a handler returns a status or raises one, and the
// entry point turns whatever was raised into the status the host receives.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

// A status raised to abandon the current command.
struct RaisedStatus {
  PF_Err status;
};

// Abandons the current command with PF_Err_BAD_CALLBACK_PARAM.
[[noreturn]] void RaiseBadCallbackParam();

// Runs a handler and maps what it raises: out of memory -> 4, a raised status ->
// itself, anything else -> 516.
template <typename Handler>
PF_Err RunGuarded(Handler&& handler) noexcept;

}  // namespace vox

#include "effect/failure_inl.h"
