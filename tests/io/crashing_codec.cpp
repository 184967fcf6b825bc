// A codec that prints while files are read or written, as its own process:
// then goes on (argv[1] "chatter"), aborts ("abort"), faults ("segv") or calls
// exit() while encoding ("exit") in the middle.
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
    const vox::io::ExitNotice notice("out.png");
    std::fputs("codec chatter\n", stderr);
    std::fflush(stderr);
    if (how == "abort") std::abort();
    if (how == "segv") std::raise(SIGSEGV);
    if (how == "exit") std::exit(3);
  }
  std::fputs("the renderer's own line\n", stderr);
  return 0;
}
