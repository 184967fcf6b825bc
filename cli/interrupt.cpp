// A flag set from the signal handler; the render polls it.
#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace vox::cli {
namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

struct sigaction g_previous {};

// A second Ctrl-C goes to whoever had the signal before, at once: for a user
// who does not want to wait for the frame.
extern "C" void OnInterrupt(int signal_number) {
  if (g_interrupted.exchange(true)) {
    sigaction(signal_number, &g_previous, nullptr);
    raise(signal_number);
  }
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  g_interrupted.store(false);
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_previous);
}

InterruptCatcher::~InterruptCatcher() {
  sigaction(SIGINT, &g_previous, nullptr);
}

bool InterruptRequested() {
  return g_interrupted.load();
}

io::StopFlag InterruptFlag() {
  return &g_interrupted;
}

}  // namespace vox::cli
