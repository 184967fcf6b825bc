// Build-time tool: writes the registration resource's bytes to the file named on the command line.
#include <cstdio>
#include <fstream>

#include "shell/resources/pipl.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_pipl OUTPUT\n");
    return 2;
  }
  const auto bytes = vox::BuildPipl();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "write_pipl: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
