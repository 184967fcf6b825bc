// A render's write cut short, as its own process: writes the files named after
// the first two arguments whole (frames already done), starts the first one
// anew and is then ended by the signal named by argv[1], or by exit() from
// inside the write as a codec does.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/whole_file.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  vox::io::RemoveTemporaryFilesOnExit();
  for (int i = 3; i < argc; ++i) vox::io::WriteWholeFile(argv[i], "whole", 5);
  vox::io::PendingFile pending(argv[2]);
  pending.Write("part", 4);
  if (std::strcmp(argv[1], "exit") == 0) std::exit(1);
  std::raise(std::atoi(argv[1]));
  return 0;
}
