// Fuzz harness for reading image files: the first byte picks the read's
// options (depth, reduction, carried channels), the rest is a file, named
// .exr or .tif by its magic number. Every file either decodes into a layer of
// the header's size, or is refused in one line that names it; a header whose
// layer would not fit the memory budget is refused before it is decoded, as
// the renderer does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/parallel_rows.h"
#include "io/codec_guards.h"
#include "io/downsample.h"
#include "io/file_errors.h"
#include "io/image_reader.h"
#include "io/library_threads.h"

namespace {

namespace fs = std::filesystem;

// The layer a fuzzed header may claim; beyond it the read is refused as the
// renderer's budget refuses it.
constexpr std::uint64_t kBudget = std::uint64_t{64} << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "image_file_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// A directory of this process's own for the file, gone when it ends.
const fs::path& Directory() {
  static const fs::path directory = [] {
    std::string pattern = (fs::temp_directory_path() / "image_file_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("no temporary directory");
    std::atexit([] {
      std::error_code error;
      fs::remove_all(Directory(), error);
    });
    return fs::path(pattern);
  }();
  return directory;
}

vox::io::ReadOptions OptionsOf(std::uint8_t bits) {
  vox::io::ReadOptions options;
  switch (bits & 3) {
    case 1:
      options.depth = vox::image::Depth::k8;
      break;
    case 2:
      options.depth = vox::image::Depth::k16;
      break;
    case 3:
      options.depth = vox::image::Depth::kFloat;
      break;
    default:
      break;  // the file's own
  }
  options.downsample_x = 1 + ((bits >> 2) & 3);
  options.downsample_y = 1 + ((bits >> 4) & 1);
  options.keep_other_channels = (bits & 0x20) != 0;
  return options;
}

void Read(const std::string& path, const vox::io::ReadOptions& options) {
  vox::io::ImageReader reader(path, options);
  const OIIO::ImageSpec header = reader.header();
  if (reader.bytes() > kBudget) return;
  const vox::io::ImageFile file = reader.Read();
  const int width = vox::io::Reduced(header.width, options.downsample_x);
  const int height = vox::io::Reduced(header.height, options.downsample_y);
  if (file.pixels.width() != width || file.pixels.height() != height) {
    Fail("a layer of " + std::to_string(file.pixels.width()) + " x " +
         std::to_string(file.pixels.height()) + " from a header of " +
         std::to_string(header.width) + " x " + std::to_string(header.height));
  }
  if (file.pixels.depth() != reader.depth()) Fail("a layer of another depth than announced");
  if (file.others.size() != static_cast<std::size_t>(width) * height * file.other_bytes) {
    Fail("carried channels of another size than the layer");
  }
}

}  // namespace

// The reader's crash handlers are set up before libFuzzer sets its own, which
// then save the input of a crash.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const vox::io::SilencedStderr arm;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const vox::io::ReadOptions options = OptionsOf(data[0]);
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  const bool exr = length >= 4 && std::memcmp(bytes, "\x76\x2f\x31\x01", 4) == 0;
  const std::string path = (Directory() / (exr ? "fuzz.exr" : "fuzz.tif")).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes, static_cast<std::streamsize>(length));
    if (!out.flush()) Fail("cannot write " + path);
  }
  // One thread, as the renderer decodes each file on one of its processors.
  static const vox::io::LibraryThreads library_threads(1);
  vox::image::WithinThreads(1, [&] {
    try {
      Read(path, options);
    } catch (const vox::io::FileError& e) {
      const std::string message = e.what();
      if (message.rfind("cannot read " + path, 0) != 0)
        Fail("a refusal without the file: " + message);
      if (message.find('\n') != std::string::npos) Fail("a refusal of several lines: " + message);
    } catch (const std::exception& e) {
      Fail(std::string("an error that is no refusal: ") + e.what());
    }
  });
  std::error_code error;
  fs::remove(path, error);
  return 0;
}
