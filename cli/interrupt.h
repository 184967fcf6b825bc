// Ctrl-C during a render: the first asks the render to stop at its next
// progress report and keeps what is written; a second goes to the handler
// there was before, or ends the process.
#pragma once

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

}  // namespace vox::cli
