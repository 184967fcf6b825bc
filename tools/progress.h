// A progress bar on standard error, drawn only while a terminal watches.
#pragma once

#include <string>

namespace vox::cli {

class Progress {
 public:
  // steps: the number of Step calls that make up the whole job.
  Progress(int steps, bool enabled);
  ~Progress();  // ends the bar's line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Draws the bar with `done` steps complete and what is happening now.
  void Show(int done, const std::string& what);

  // Not --quiet, and standard error is a terminal.
  static bool Wanted(bool quiet);

 private:
  int steps_;
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace vox::cli
