// A codec that prints while files are read, as its own process: then goes on
// (argv[1] "chatter"), aborts ("abort") or faults ("segv") in the middle.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/codec_guards.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string how = argv[1];
  {
    const vox::io::SilencedStderr quiet;
    std::fputs("codec chatter\n", stderr);
    std::fflush(stderr);
    if (how == "abort") std::abort();
    if (how == "segv") std::raise(SIGSEGV);
  }
  std::fputs("the renderer's own line\n", stderr);
  return 0;
}
