// Reading and writing image files, with the channel ranges and alpha
// conventions of the header.
#include "tools/image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <OpenImageIO/imageio.h>

#include "tools/errors.h"

namespace vox::cli {
namespace {

namespace fs = std::filesystem;

constexpr double kFull8 = 255.0;
// The host's 16-bit channels end at 32768, while 16-bit files use 65535, so values are rescaled in
// both directions and never copied.
constexpr double kFull16 = 32768.0;
constexpr int kMaxFrameSide = 30000;

double HostFull(host::Depth depth) {
  return depth == host::Depth::k16 ? kFull16 : kFull8;
}

// Some codecs print their own diagnostics on standard error; the renderer says
// what went wrong in one line of its own, so they are silenced while it works.
class SilencedStderr {
 public:
  // Keeps a duplicate of the real descriptor and points standard error at /dev/null. If the
  // duplicate cannot be made nothing is redirected, since there would be no way back. This affects
  // the whole process, so output from other threads is lost meanwhile.
  SilencedStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~SilencedStderr() {
    if (saved_ < 0) return;
    // Flushed while still redirected, so that buffered text from a codec does not appear after the
    // restore.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same descriptor a second time.
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  int saved_;
};

// Nearest, halves up, clamped to 0..full.
double Quantize(double fraction, double full) {
  // The clamp comes first, so out-of-range input cannot leave 0..full: 0.5 at 255 is 127.5 and
  // becomes 128, while 1.7 becomes 255.
  return std::floor(std::clamp(fraction, 0.0, 1.0) * full + 0.5);
}

// Library errors may span several lines, while the renderer's messages take one.
std::string FirstLine(std::string text) {
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text.empty() ? "unknown reason" : text;
}

// Formats whose files hold colour not multiplied by alpha.
bool StoresStraightAlpha(const std::string& format) {
  return format == "png" || format == "webp" || format == "gif";
}

bool FloatOnly(const std::string& format) {
  return format == "openexr" || format == "hdr";
}

// Needs width, height and full already set in image. T must be the C++ type that matches type,
// because the library writes through a raw pointer. The result has four floats per pixel in the
// file's own range, not scaled to 1.
template <typename T>
void ReadPixels(OIIO::ImageInput& in, OIIO::TypeDesc type, const std::string& path,
                FileImage& image) {
  const OIIO::ImageSpec& image_spec = in.spec();
  const int channels = image_spec.nchannels;
  std::vector<T> raw(static_cast<std::size_t>(image.width) * image.height * channels);
  if (!in.read_image(0, 0, 0, channels, type, raw.data())) {
    throw RenderError("cannot read " + path + ": " + FirstLine(in.geterror()) +
                      "; the file may be damaged");
  }
  // Uses the channel the file declares as alpha. Otherwise the last one is taken when there are 2
  // or at least 4 channels: index 1 of 2, index 3 of 4. One or three channels mean no alpha.
  const int alpha = image_spec.alpha_channel >= 0
                        ? image_spec.alpha_channel
                        : (channels == 2 || channels >= 4 ? channels - 1 : -1);
  // With one or two channels the first is repeated as red, green and blue.
  const bool gray = channels < 3;
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t p = 0, n = image.rgba.size() / 4; p < n; ++p) {
    const T* px = raw.data() + p * channels;
    float* out = image.rgba.data() + p * 4;
    out[0] = static_cast<float>(px[0]);
    out[1] = static_cast<float>(gray ? px[0] : px[1]);
    out[2] = static_cast<float>(gray ? px[0] : px[2]);
    // Without an alpha channel the pixel is opaque, which in the file's range is full and not 1.
    out[3] = alpha >= 0 ? static_cast<float>(px[alpha]) : static_cast<float>(image.full);
  }
}

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  // Created in the target's own directory, because rename cannot cross file systems. mkstemp
  // replaces the X's in the string itself, so name holds the real path afterwards.
  explicit TempFile(const fs::path& directory) {
    std::string name = (directory / ".voxamere-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
      throw RenderError("cannot write into " + directory.string() + ": " + std::strerror(errno) +
                        "; choose a directory you can write to");
    }
    // Only the reserved name is needed; the image writer opens the file by its path.
    close(fd);
    path_ = name;
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  void MoveTo(const std::string& target) {
    // The mask can only be read by setting it, so it is put back at once. mkstemp creates files
    // readable by their owner alone; with a mask of 022 the chmod gives the usual 0644.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(path_.c_str(), 0666 & ~mask);
    // Rename replaces an existing target in one step, so readers see either the old file or the
    // complete new one.
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
      throw RenderError("cannot write " + target + ": " + std::strerror(errno));
    }
    // Cleared only after success: the destructor still deletes the temporary file when the rename
    // fails.
    path_.clear();
  }

 private:
  std::string path_;
};

}  // namespace

// Opens the file, checks its header, then reads it in the type closest to its own. The error_code
// overloads keep a failed file query from throwing a different exception.
FileImage ReadImage(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw RenderError("cannot read " + path + ": " +
                      (fs::exists(path, error) ? "not a file" : "no such file") +
                      "; check the path");
  }
  // Straight alpha is kept as stored so that the premultiplication is ours,
  // rounded once.
  const SilencedStderr quiet;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    throw RenderError("cannot read " + path + ": " + FirstLine(OIIO::geterror()) +
                      "; is it a PNG, TIFF, OpenEXR or JPEG image?");
  }
  const OIIO::ImageSpec& image_spec = in->spec();
  FileImage image;
  image.width = image_spec.width;
  image.height = image_spec.height;
  // Taken from the opened file and not from the request above, since it depends on how the file
  // stores its colour. ToHostImage multiplies by alpha only when this is set.
  image.straight = image_spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
  if (image_spec.width <= 0 || image_spec.height <= 0 || image_spec.nchannels <= 0) {
    throw RenderError("cannot read " + path + ": the image is empty");
  }
  // A header may claim any size; frames beyond the host's largest are refused
  // before a byte is allocated for them.
  if (image_spec.width > kMaxFrameSide || image_spec.height > kMaxFrameSide) {
    throw RenderError("cannot read " + path + ": it is " + std::to_string(image_spec.width) +
                      " x " + std::to_string(image_spec.height) + " pixels; frames are at most " +
                      std::to_string(kMaxFrameSide) + " on a side");
  }
  if (image_spec.format == OIIO::TypeDesc::UINT8) {
    image.full = 255.0;
    image.bits = 8;
    ReadPixels<std::uint8_t>(*in, OIIO::TypeDesc::UINT8, path, image);
  } else if (image_spec.format == OIIO::TypeDesc::UINT16) {
    image.full = 65535.0;
    image.bits = 16;
    ReadPixels<std::uint16_t>(*in, OIIO::TypeDesc::UINT16, path, image);
  } else {
    // All other sample types are read as float, with 1.0 as full; bits = 0 marks them.
    image.full = 1.0;
    image.bits = 0;
    ReadPixels<float>(*in, OIIO::TypeDesc::FLOAT, path, image);
  }
  in->close();
  return image;
}

// Float images, whose bits are 0, get 16 bits as well, to keep more of their precision.
host::Depth DefaultDepth(const FileImage& image) {
  return image.bits == 8 ? host::Depth::k8 : host::Depth::k16;
}

// Produces the premultiplied ARGB pixels of the host from RGBA in the file's range.
host::HostImage ToHostImage(const FileImage& image, host::Depth depth) {
  host::HostImage out(image.width, image.height, depth);
  const double full = HostFull(depth);
  for (A_long y = 0; y < image.height; ++y) {
    for (A_long x = 0; x < image.width; ++x) {
      const float* px = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
      const double alpha = std::clamp(static_cast<double>(px[3]) / image.full, 0.0, 1.0);
      // Scaling and premultiplication are joined in one factor, so each channel is rounded once. A
      // straight 8-bit red of 200 with alpha 128 becomes 200 * 128 / 255 = 100.4, stored as 100 at
      // 8 bits.
      const double gain = (image.straight ? alpha : 1.0) / image.full;
      const double c[4] = {Quantize(alpha, full), Quantize(static_cast<double>(px[0]) * gain, full),
                           Quantize(static_cast<double>(px[1]) * gain, full),
                           Quantize(static_cast<double>(px[2]) * gain, full)};
      if (depth == host::Depth::k16) {
        out.At16(x, y) = {static_cast<A_u_short>(c[0]), static_cast<A_u_short>(c[1]),
                          static_cast<A_u_short>(c[2]), static_cast<A_u_short>(c[3])};
      } else {
        out.At8(x, y) = {static_cast<A_u_char>(c[0]), static_cast<A_u_char>(c[1]),
                         static_cast<A_u_char>(c[2]), static_cast<A_u_char>(c[3])};
      }
    }
  }
  return out;
}

// The way back: RGBA values from 0 to full, with colour divided by alpha if straight is set.
// Rounding is not undone: the 100 over 128 above returns as 199, not 200.
std::vector<double> FromHostImage(const host::HostImage& image, bool straight, double full) {
  const double host_full = HostFull(image.depth());
  const bool deep = image.deep();
  std::vector<double> out(static_cast<std::size_t>(image.width()) * image.height() * 4);
  double* dst = out.data();
  for (A_long y = 0; y < image.height(); ++y) {
    for (A_long x = 0; x < image.width(); ++x, dst += 4) {
      double argb[4];
      if (deep) {
        const PF_Pixel16& p = image.At16(x, y);
        argb[0] = p.alpha, argb[1] = p.red, argb[2] = p.green, argb[3] = p.blue;
      } else {
        const PF_Pixel& p = image.At8(x, y);
        argb[0] = p.alpha, argb[1] = p.red, argb[2] = p.green, argb[3] = p.blue;
      }
      const double alpha = argb[0] / host_full;
      for (int c = 0; c < 3; ++c) {
        double value = argb[c + 1] / host_full;
        // Fully transparent pixels become black, avoiding a division by zero. The cap covers
        // colour that exceeds its alpha.
        if (straight) value = alpha > 0 ? std::min(1.0, value / alpha) : 0.0;
        // A full of 1.0 marks float output, which is left unrounded.
        dst[c] = full == 1.0 ? value : Quantize(value, full);
      }
      dst[3] = full == 1.0 ? alpha : Quantize(alpha, full);
    }
  }
  return out;
}

// Chooses format, sample type and alpha handling from the target's name and the image's depth,
// converts the pixels, and writes to a temporary file that is moved into place only when complete.
// A failed write leaves an existing target untouched.
void WriteImage(const host::HostImage& image, const std::string& path) {
  auto out = OIIO::ImageOutput::create(path);
  if (!out) {
    throw RenderError("cannot write " + path + ": " + FirstLine(OIIO::geterror()) +
                      "; end the name in .png, .tif, .exr or .jpg");
  }
  const std::string format = out->format_name();
  // Formats without alpha get three channels of colour still premultiplied, which looks like the
  // image laid over black.
  const bool with_alpha = out->supports("alpha") != 0;
  const bool straight = with_alpha && StoresStraightAlpha(format);
  const bool as_float = FloatOnly(format);
  const OIIO::TypeDesc type = as_float       ? OIIO::TypeDesc::FLOAT
                              : image.deep() ? OIIO::TypeDesc::UINT16
                                             : OIIO::TypeDesc::UINT8;
  const double full = as_float ? 1.0 : image.deep() ? 65535.0 : 255.0;
  const int channels = with_alpha ? 4 : 3;

  OIIO::ImageSpec image_spec(image.width(), image.height(), channels, type);
  if (with_alpha) image_spec.alpha_channel = 3;
  if (straight) image_spec.attribute("oiio:UnassociatedAlpha", 1);

  const std::vector<double> values = FromHostImage(image, straight, full);
  std::vector<float> pixels(static_cast<std::size_t>(image.width()) * image.height() * channels);
  for (std::size_t p = 0, n = values.size() / 4; p < n; ++p) {
    for (int c = 0; c < channels; ++c)
      pixels[p * channels + c] = static_cast<float>(values[p * 4 + c]);
  }
  // Integer values are whole numbers below 2^16, exact in float, so handing
  // them over as the target type converts nothing.
  std::vector<std::uint16_t> wide;
  // These buffers live in the function's scope, since data points into one of them until
  // write_image has run.
  std::vector<std::uint8_t> narrow;
  const void* data = pixels.data();
  if (type == OIIO::TypeDesc::UINT16) {
    wide.assign(pixels.begin(), pixels.end());
    data = wide.data();
  } else if (type == OIIO::TypeDesc::UINT8) {
    narrow.assign(pixels.begin(), pixels.end());
    data = narrow.data();
  }

  fs::path directory = fs::path(path).parent_path();
  // A bare file name has no parent path; its temporary file goes into the current directory.
  if (directory.empty()) directory = ".";
  TempFile temp(directory);
  // Also destroyed when an exception leaves the function, so standard error works again by the
  // time a caller reports it.
  const SilencedStderr quiet;
  if (!out->open(temp.path(), image_spec) || !out->write_image(type, data) || !out->close()) {
    // The reason is copied before the writer that holds it is released.
    const std::string reason = FirstLine(out->geterror());
    out.reset();
    throw RenderError("cannot write " + path + ": " + reason + "; is there space on the disk?");
  }
  // The writer is released before the move, so nothing still holds the file when it takes its
  // final name.
  out.reset();
  temp.MoveTo(path);
}

}  // namespace vox::cli
