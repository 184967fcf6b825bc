// Renders one fixed scene through a loaded module, so that the Linux and Windows builds can be
// compared.
//
//   render_scene render MODULE 8|16 OUTPUT   writes the output's pixels, rows without padding
//   render_scene compare 8|16 A B            counts the pixels in which two such files differ
//
// The scene is made with integer arithmetic only, so its inputs are the same
// bytes on every system; any difference in the outputs comes from the effect
// or the host's math callbacks.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/host_image.h"
#include "host/module_loader.h"
#include "host/software_host.h"
#include "effect/param_index.h"

namespace {

using vox::image::Depth;
using vox::image::HostImage;

// At 8 bits a row of the written file is 97 * 4 = 388 bytes and the file 23668; at 16 bits it is
// 776 and 47336. Compare rejects files of other sizes, so changing either side makes earlier
// outputs unusable.
constexpr A_long kWidth = 97;  // odd sizes catch row and column mix-ups
constexpr A_long kHeight = 61;

// 16.16 fixed point: Fix(6) is 393216. Whole numbers from -32768 to 32767 fit; beyond that the
// product overflows int.
constexpr PF_Fixed Fix(int v) {
  return v * 65536;
}

// A small linear congruential generator: the same stream everywhere.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  // Advances the state modulo 2^32 through unsigned wraparound and returns the top byte, because
  // the low bits of such a generator repeat after short periods.
  std::uint8_t Byte() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(state_ >> 24);
  }

 private:
  std::uint32_t state_;
};

// Adding 127 before the division rounds to the nearest value: 128 gives 4194431 / 255 = 16448, and
// 255 still lands on 32768 and not above it.
std::uint16_t To16(std::uint8_t v) {  // 255 -> 32768, exactly as full intensity
  return static_cast<std::uint16_t>((v * 32768 + 127) / 255);
}

PF_Pixel16 To16(PF_Pixel p) {
  return {To16(p.alpha), To16(p.red), To16(p.green), To16(p.blue)};
}

// Colour bands with noise, so that refraction moves visible structure.
std::vector<PF_Pixel> InputPixels() {
  // Seeded on each call and drawn once per pixel in row order, so both depths start from the same
  // 8-bit picture. An extra draw would shift the noise of all later pixels.
  Random random(20260101u);
  std::vector<PF_Pixel> pixels;
  for (A_long y = 0; y < kHeight; ++y) {
    for (A_long x = 0; x < kWidth; ++x) {
      // Integer division makes a checkerboard of cells 8 wide and 6 high. The noise added below is
      // at most 31, so the brighter cells reach 231 and the modulo never wraps.
      const int band = ((x / 8) + (y / 6)) % 2 ? 200 : 40;
      pixels.push_back({255, static_cast<std::uint8_t>((band + random.Byte() / 8) % 256),
                        static_cast<std::uint8_t>((x * 255) / (kWidth - 1)),
                        static_cast<std::uint8_t>((y * 255) / (kHeight - 1))});
    }
  }
  return pixels;
}

// Three round drops of quadratic profile over a little noise; the cut-away
// level leaves the space between them without a surface.
std::vector<PF_Pixel> DropPixels() {
  struct Drop {
    int x, y, r;
  };
  constexpr Drop kDrops[] = {{25, 20, 18}, {66, 35, 24}, {40, 50, 12}};
  Random random(7u);
  std::vector<PF_Pixel> pixels;
  for (A_long y = 0; y < kHeight; ++y) {
    for (A_long x = 0; x < kWidth; ++x) {
      // Noise of 0 to 15, present outside the drops as well.
      int h = random.Byte() / 16;
      for (const Drop& d : kDrops) {
        const int d2 = (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y);
        // Adds 230 at the centre, falling to nothing at the radius. For r = 18 a squared distance
        // of 162 gives 230 * 162 / 324 = 115. Where two drops overlap their heights add up.
        if (d2 < d.r * d.r) h += 230 * (d.r * d.r - d2) / (d.r * d.r);
      }
      // Clamped before the cast, which would otherwise wrap a sum above 255 round to a dark value.
      const auto v = static_cast<std::uint8_t>(h > 255 ? 255 : h);
      pixels.push_back({255, v, v, v});
    }
  }
  return pixels;
}

// Expects kWidth * kHeight pixels in row order, as InputPixels and DropPixels build them. The
// 16-bit image is widened from the same 8-bit values and not generated separately.
HostImage MakeImage(const std::vector<PF_Pixel>& pixels, Depth depth) {
  HostImage image(kWidth, kHeight, depth, depth == Depth::k16 ? 8 : 4);  // rows padded
  if (depth == Depth::k16) {
    image.Fill16([&](A_long x, A_long y) { return To16(pixels[y * kWidth + x]); });
  } else {
    image.Fill([&](A_long x, A_long y) { return pixels[y * kWidth + x]; });
  }
  return image;
}

// Takes the effect through global setup, parameter setup and one render, then packs the output.
// The module is declared before the host and so outlives it, which matters because the host works
// through the module's entry point. Any nonzero PF_Err ends the run with an exception naming the
// stage.
std::vector<char> Render(const std::string& module_path, Depth depth) {
  vox::host::ModuleLoader module(module_path);
  vox::host::SoftwareHost host(module.entry());
  HostImage input = MakeImage(InputPixels(), depth);
  HostImage drop = MakeImage(DropPixels(), depth);
  HostImage output(kWidth, kHeight, depth);

  host.SetInputLayer(input);
  if (PF_Err err = host.GlobalSetup())
    throw std::runtime_error("global setup: " + std::to_string(err));
  if (PF_Err err = host.ParamsSetup())
    throw std::runtime_error("params setup: " + std::to_string(err));
  // Parameters get their values only after ParamsSetup, the stage in which an effect declares
  // them. All of these values are part of the fixed scene: changing one changes the expected
  // output.
  host.SetDropLayer(drop);
  host.SetQuality(PF_Quality_HI);
  host.SetPopup(vox::kProperty, vox::kPropertyLuminance);
  host.SetFixed(vox::kSoftness, Fix(6));
  host.SetFixed(vox::kCutAway, Fix(20));
  host.SetPopup(vox::kLightType, vox::kLightPoint);
  host.SetPoint(vox::kLightPosition, Fix(30), Fix(20));
  host.SetFixed(vox::kSpecular, Fix(80));
  if (PF_Err err = host.Render(output)) throw std::runtime_error("render: " + std::to_string(err));
  // Checked before the pixels are returned, so a run that leaves host resources behind fails and
  // main writes no file.
  if (!host.Clean()) throw std::runtime_error("host resources left: " + host.Leaks());

  const std::size_t pixel_bytes = depth == Depth::k16 ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
  std::vector<char> bytes;
  for (A_long y = 0; y < kHeight; ++y) {
    // Rows start rowbytes() apart, which may be more than their pixels take. Copying row by row
    // keeps the padding out of the file, where its bytes could count as differences.
    const char* row = static_cast<const char*>(output.world().data) + y * output.rowbytes();
    bytes.insert(bytes.end(), row, row + kWidth * pixel_bytes);
  }
  return bytes;
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 64-bit FNV-1a. The cast to an unsigned byte keeps a negative char from being sign-extended into
// the upper bits, so the hash does not depend on whether char is signed.
std::uint64_t Fnv1a(const std::vector<char>& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  return hash;
}

Depth ParseDepth(const std::string& text) {
  if (text == "8") return Depth::k8;
  if (text == "16") return Depth::k16;
  throw std::runtime_error("depth must be 8 or 16, not " + text);
}

// The result becomes the exit status: 0 only when all pixels are equal, 1 for differing sizes or
// pixels.
int Compare(Depth depth, const std::string& a_path, const std::string& b_path) {
  const std::vector<char> a = ReadFile(a_path);
  const std::vector<char> b = ReadFile(b_path);
  const std::size_t pixel_bytes = depth == Depth::k16 ? 8 : 4;
  // Besides reporting a wrong depth or a cut-off file, this keeps the indexing below within both
  // buffers.
  if (a.size() != b.size() || a.size() != kWidth * kHeight * pixel_bytes) {
    std::printf("sizes differ: %zu and %zu bytes\n", a.size(), b.size());
    return 1;
  }
  long differing = 0;
  int largest = 0;
  for (std::size_t p = 0; p < a.size(); p += pixel_bytes) {
    bool same = true;
    // Steps by one channel: one byte at 8 bits, two at 16.
    for (std::size_t c = 0; c < pixel_bytes; c += pixel_bytes / 4) {
      int va = static_cast<std::uint8_t>(a[p + c]), vb = static_cast<std::uint8_t>(b[p + c]);
      // The render writes pixels as they lie in memory, so a 16-bit channel is put together low
      // byte first, the order of a little-endian machine.
      if (pixel_bytes == 8) {
        va |= static_cast<std::uint8_t>(a[p + c + 1]) << 8;
        vb |= static_cast<std::uint8_t>(b[p + c + 1]) << 8;
      }
      const int delta = va > vb ? va - vb : vb - va;
      if (delta > largest) largest = delta;
      same = same && delta == 0;
    }
    // A pixel counts once however many of its channels differ, while the largest difference is
    // taken over single channels.
    differing += same ? 0 : 1;
  }
  std::printf("%ld of %ld pixels differ, largest channel difference %d\n", differing,
              static_cast<long>(kWidth) * kHeight, largest);
  return differing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "render") {
      const std::vector<char> bytes = Render(args[1], ParseDepth(args[2]));
      std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Closed before the test, so that a failure while flushing the last bytes is noticed too.
      out.close();
      if (!out) throw std::runtime_error("cannot write " + args[3]);
      // The hash lets two runs be checked for equality from their printed lines, without moving
      // the files.
      std::printf("%016llx\n", static_cast<unsigned long long>(Fnv1a(bytes)));
      return 0;
    }
    if (args.size() == 4 && args[0] == "compare") {
      return Compare(ParseDepth(args[1]), args[2], args[3]);
    }
    std::fprintf(stderr,
                 "usage: render_scene render MODULE 8|16 OUTPUT\n"
                 "       render_scene compare 8|16 A B\n");
    // Wrong usage returns 2, apart from the 1 that stands for an error or a difference.
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "render_scene: %s\n", e.what());
    return 1;
  }
}
