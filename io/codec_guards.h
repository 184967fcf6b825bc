// What a codec may do behind the renderer's back, kept from the user's screen:
// its diagnostics on standard error, and an exit() in the middle of a file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace vox::io {

// Some codecs print their own diagnostics on standard error; the renderer says
// what went wrong in one line of its own, so what they print while any file is
// read or written (readers may run side by side) is kept aside and dropped.
// A crash meanwhile (a fatal signal, an abort, a sanitizer's report) gives
// standard error back with what was kept, the report included.
class SilencedStderr {
 public:
  SilencedStderr();
  ~SilencedStderr();
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;
};

// Standard error given back, with what codecs printed before the process ends.
void GiveBackStderrAtExit();

// A codec that calls exit() while encoding still leaves one line saying so;
// with frames encoded side by side it names the latest.
class ExitNotice {
 public:
  explicit ExitNotice(const std::string& path) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(Print); });
    const std::lock_guard<std::mutex> lock(mutex_);
    ++users_;
    std::snprintf(text_, sizeof text_, "voxamere: cannot write %s: the encoder gave up\n",
                  path.c_str());
  }
  ~ExitNotice() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--users_ == 0) text_[0] = '\0';
  }
  ExitNotice(const ExitNotice&) = delete;
  ExitNotice& operator=(const ExitNotice&) = delete;

 private:
  // Unlocked: exit() may come from a thread that holds the lock. Standard
  // error is still silenced then, and is given back first.
  static void Print() {
    if (text_[0] == '\0') return;
    GiveBackStderrAtExit();
    std::fputs(text_, stderr);
  }
  static inline std::mutex mutex_;
  static inline int users_ = 0;
  static inline char text_[4200] = {};
};

// The first line of a library's error text, or a word that there was none.
std::string FirstLine(std::string text);

}  // namespace vox::io
