// The failure convention: a handler returns a status or raises one, and the
// entry point turns whatever was raised into the status the host receives.
//
// Failures take four forms, each mapped in one place:
// - the effect's status (PF_Err): returned or raised by the handlers, mapped
//   by RunGuarded below, put into words for people by StatusText;
// - host misuse (a missing suite or callback, an output unlike its input):
//   raised or returned as PF_Err_BAD_CALLBACK_PARAM, here and in
//   effect/suite_cache.cpp and render/render_driver.cpp;
// - the command line's exit codes: cli/errors.h names them and
//   RunCommandLine (cli/command_line.cpp) maps every error to one;
// - OpenFX status and message: ofx/render_action.cpp turns the effect's
//   status into an OfxStatus and posts a message through the host's message
//   suite naming what failed.
#pragma once

#include <string>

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

// What a status the effect returns means, for a one-line message, with its
// number: "out of memory (status 4)".
std::string StatusText(PF_Err status);

}  // namespace vox

#include "effect/failure_inl.h"
