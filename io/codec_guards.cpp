// The codec guards' shared state, and standard error given back on a crash.
#include "io/codec_guards.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
#define VOX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOX_SANITIZED 1
#endif
#ifdef VOX_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace vox::io {
namespace {

std::mutex g_mutex;
int g_users = 0;
// Read by the crash handlers: -1 while standard error is the real one.
std::atomic<int> g_saved{-1};     // the real standard error
std::atomic<int> g_captured{-1};  // what codecs printed meanwhile

#ifdef VOX_SANITIZED
// The sanitizers report the others themselves, and then call GiveBackStderr.
constexpr int kFatalSignals[] = {SIGILL, SIGABRT};
#else
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
#endif

// Async-signal-safe: the real standard error back, with what was kept.
extern "C" void GiveBackStderr() {
  const int saved = g_saved.exchange(-1);
  if (saved < 0) return;
  ::dup2(saved, STDERR_FILENO);
  const int captured = g_captured.load();
  char buffer[4096];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(captured, buffer, sizeof buffer, at)) > 0; at += n) {
    if (::write(STDERR_FILENO, buffer, static_cast<std::size_t>(n)) < 0) break;
  }
}

extern "C" void OnFatalSignal(int signal_number) {
  GiveBackStderr();
  // The handler was reset to the default on entry: the signal ends the process.
  std::raise(signal_number);
}

void CatchCrashes() {
#ifdef VOX_SANITIZED
  __sanitizer_set_death_callback(GiveBackStderr);
#endif
  for (const int signal_number : kFatalSignals) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void GiveBackStderrAtExit() {
  GiveBackStderr();
}

SilencedStderr::SilencedStderr() {
  static std::once_flag once;
  std::call_once(once, CatchCrashes);
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (g_users++ > 0) return;
  std::fflush(stderr);
  const int captured = ::memfd_create("voxamere-codec-messages", MFD_CLOEXEC);
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (captured < 0 || saved < 0 || ::dup2(captured, STDERR_FILENO) < 0) {
    if (captured >= 0) ::close(captured);
    if (saved >= 0) ::close(saved);
    return;
  }
  g_captured.store(captured);
  g_saved.store(saved);
}

SilencedStderr::~SilencedStderr() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (--g_users > 0) return;
  std::fflush(stderr);
  const int saved = g_saved.exchange(-1);
  if (saved < 0) return;
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(g_captured.exchange(-1));
}

std::string FirstLine(std::string text) {
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text.empty() ? "unknown reason" : text;
}

}  // namespace vox::io
