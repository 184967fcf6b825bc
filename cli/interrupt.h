// Ctrl-C during a render: the first asks the render, the reads and the
// encodings to stop at their next progress report or strip, and keeps what is
// written; a second goes to the handler there was before, or ends the process.
#pragma once

#include "io/stop_flag.h"

namespace vox::cli {

// Catches SIGINT while it lives; the previous handler comes back after.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};

// True once an interrupt arrived while a catcher lived.
bool InterruptRequested();
// The same as a flag that reads and encodings poll at every strip.
io::StopFlag InterruptFlag();

}  // namespace vox::cli
