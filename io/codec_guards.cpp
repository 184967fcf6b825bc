// The codec guards' shared state.
#include "io/codec_guards.h"

namespace vox::io {

std::string FirstLine(std::string text) {
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text.empty() ? "unknown reason" : text;
}

}  // namespace vox::io
