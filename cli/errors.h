// The two kinds of failure the renderer reports, each with its exit status.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/printable.h"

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

// 'text' for messages, on one line whatever it holds. Built by appending:
// g++ 12 warns falsely (-Wrestrict) on a literal + std::string at -O3.
inline std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.append(1, '\'').append(Printable(text)).append(1, '\'');
  return out;
}

}  // namespace vox::cli
