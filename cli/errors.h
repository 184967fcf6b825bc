// The two kinds of failure the renderer reports, each with its exit status.
// The image files (io/) and compositions (scene/) raise errors of their own:
// io::RequestError is a usage error (2), io::FileError and scene::SceneError
// fail the render (1); RunCommandLine maps them, and a frame's failure is any
// of RenderError and io::FileError.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "text/printable.h"

namespace vox::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // render, file or scene errors
inline constexpr int kExitUsage = 2;          // the command line itself is wrong
inline constexpr int kExitInterrupted = 130;  // as a shell reports a Ctrl-C

inline constexpr const char* kOutOfMemoryAdvice =
    "out of memory; try --downsample or a smaller image";

// A command line the renderer cannot act on: a bad option, key or value.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Anything that goes wrong after the command line was understood.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ctrl-C stopped the render; the message says what was kept.
class Interrupted : public RenderError {
 public:
  using RenderError::RenderError;
};

}  // namespace vox::cli
