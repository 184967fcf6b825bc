// A command run through sh as a user runs it, with a time limit, its exit status, its
// standard error and its own peak memory; and whether this build is sanitized
// (sanitizers keep memory and address space of their own).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/scratch_dir.h"

extern char** environ;

namespace vox::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string err;
  long max_rss_kb = 0;
};

// Runs a shell command (a program with its arguments after any prefix: a
// limit, a namespace), its standard error into `err_file`, read and removed.
// A run that outlives `seconds` is killed with everything it started, and
// fails the test: a hang ends as a failure instead of at the suite's limit.
inline Outcome Spawn(const std::string& command, const std::filesystem::path& err_file,
                     int seconds = 100) {
  const std::string line = command + " >/dev/null 2>'" + err_file.string() + "'";
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  Outcome run;
  const int started =
      posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    ADD_FAILURE() << "cannot start " << command;
    return run;
  }
  int raw = 0;
  rusage usage{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pid_t waited = 0;
  while ((waited = wait4(pid, &raw, WNOHANG, &usage)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "still running after " << seconds << " s, killed: " << command;
      ::kill(-pid, SIGKILL);
      waited = wait4(pid, &raw, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waited != pid) ADD_FAILURE() << "lost " << command;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.max_rss_kb = usage.ru_maxrss;
  run.err = Slurp(err_file);
  std::filesystem::remove(err_file);
  return run;
}

}  // namespace vox::testing
