// Reading and writing image files in strips, with the header carried along.
#include "tools/image_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Imath/half.h>
#include <OpenImageIO/filesystem.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <type_traits>

#include "host/parallel_rows.h"
#include "tools/downsample.h"
#include "tools/errors.h"
#include "tools/file_errors.h"
#include "tools/memory_budget.h"
#include "tools/pixel_convert.h"
#include "tools/whole_file.h"

namespace vox::cli {
namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

constexpr int kMaxFrameSide = 30000;
constexpr std::size_t kStripBytes = std::size_t{8} << 20;  // per strip buffer, about

// Some codecs print their own diagnostics on standard error; the renderer says
// what went wrong in one line of its own, so they are silenced while any file
// is read or written (readers may run side by side).
class SilencedStderr {
 public:
  SilencedStderr() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (users_++ > 0) return;
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~SilencedStderr() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--users_ > 0 || saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline int users_ = 0;
  static inline int saved_ = -1;
};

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
  // Unlocked: exit() may come from a thread that holds the lock.
  static void Print() {
    if (text_[0] != '\0') std::fputs(text_, stderr);
  }
  static inline std::mutex mutex_;
  static inline int users_ = 0;
  static inline char text_[4200] = {};
};

std::string FirstLine(std::string text) {
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text.empty() ? "unknown reason" : text;
}

// Formats whose files hold colour not multiplied by alpha.
bool StoresStraightAlpha(const std::string& format) {
  return format == "png";
}

bool IsFloat(TypeDesc type) {
  return type.basetype == TypeDesc::FLOAT || type.basetype == TypeDesc::HALF ||
         type.basetype == TypeDesc::DOUBLE;
}

// The type a strip of colour is read in: the file's own when every channel
// read has it (read as stored, without a conversion buffer), else float.
TypeDesc ReadType(const OIIO::ImageSpec& image_spec, int first, int end) {
  const TypeDesc type = image_spec.channelformat(first);
  const bool own = type == TypeDesc::UINT8 || type == TypeDesc::UINT16 || type == TypeDesc::HALF ||
                   type == TypeDesc::FLOAT;
  for (int c = first; c < end; ++c) {
    if (image_spec.channelformat(c) != type) return TypeDesc::FLOAT;
  }
  return own ? type : TypeDesc::FLOAT;
}

double FullOf(TypeDesc type) {
  if (type == TypeDesc::UINT8) return 255.0;
  if (type == TypeDesc::UINT16) return 65535.0;
  return 1.0;
}

template <typename T>
TypeDesc TypeOf() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return TypeDesc::UINT8;
  if constexpr (std::is_same_v<T, std::uint16_t>) return TypeDesc::UINT16;
  if constexpr (std::is_same_v<T, Imath::half>) return TypeDesc::HALF;
  return TypeDesc::FLOAT;
}

// This OpenImageIO drops its colour space tag from OpenEXR headers and reads
// every OpenEXR file as linear, so the space also goes into a header attribute
// of its own there.
constexpr char kExrColourSpace[] = "colorspace";

// Reduced window coordinates: origins round down, sizes up.
int ReducedOrigin(int origin, int factor) {
  return origin >= 0 ? origin / factor : -((-origin + factor - 1) / factor);
}

void CheckReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error_number = errno;
    throw RenderError("cannot read " + path + ": " + FileCause(error_number) +
                      (error_number == ENOENT ? "; check the path" : ""));
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) {
    throw RenderError("cannot read " + path + ": " +
                      (S_ISDIR(info.st_mode) ? FileCause(EISDIR) : "not a regular file"));
  }
}

// The contiguous runs of carried channels, each read in one call in its own types.
struct ChannelRun {
  int begin = 0;
  int end = 0;
  std::size_t bytes = 0;   // per pixel
  std::size_t offset = 0;  // within a pixel of ImageFile::others
};

std::vector<ChannelRun> RunsOf(const OIIO::ImageSpec& header, const std::vector<int>& channels) {
  std::vector<ChannelRun> runs;
  std::size_t offset = 0;
  for (const int c : channels) {
    const std::size_t size = header.channelformat(c).size();
    if (runs.empty() || runs.back().end != c) runs.push_back({c, c, 0, offset});
    runs.back().end = c + 1;
    runs.back().bytes += size;
    offset += size;
  }
  return runs;
}

std::size_t OtherBytes(const OIIO::ImageSpec& header, const ChannelLayout& layout) {
  std::size_t bytes = 0;
  for (const int c : layout.others) bytes += header.channelformat(c).size();
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------- reading

ImageReader::ImageReader(const std::string& path, const ReadOptions& options)
    : path_(path), options_(options) {
  CheckReadable(path);
  // Straight alpha is kept as stored so that the premultiplication is ours,
  // rounded once.
  const SilencedStderr quiet;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  input_ = OIIO::ImageInput::open(path, &config);
  if (!input_) {
    throw RenderError("cannot read " + path + ": " + FirstLine(OIIO::geterror()) +
                      "; is it a PNG, TIFF, OpenEXR or JPEG image?");
  }
  input_->geterror();  // what opening noted is not damage
  const OIIO::ImageSpec& image_spec = input_->spec();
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
  layout_ = ChooseChannels(image_spec, options.layer, path);
  if (!options.keep_other_channels) layout_.others.clear();
  const TypeDesc colour_type = image_spec.channelformat(layout_.red);
  depth_ = options.depth.value_or(IsFloat(colour_type)             ? host::Depth::kFloat
                                  : colour_type == TypeDesc::UINT8 ? host::Depth::k8
                                                                   : host::Depth::k16);
}

ImageReader::~ImageReader() = default;

const OIIO::ImageSpec& ImageReader::header() const {
  return input_->spec();
}

std::uint64_t ImageReader::bytes() const {
  const OIIO::ImageSpec& image_spec = input_->spec();
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(Reduced(image_spec.width, options_.downsample_x)) *
      static_cast<std::uint64_t>(Reduced(image_spec.height, options_.downsample_y));
  return pixels * (host::PixelBytes(depth_) + OtherBytes(image_spec, layout_));
}

namespace {

// Rows [y0, y0 + rows) of the data window, channels [first, end), as stored
// (type UNKNOWN, without the library's conversion buffer) or converted;
// scanline and tiled files alike.
bool ReadRows(OIIO::ImageInput& input, A_long y0, A_long rows, int first, int end, TypeDesc type,
              void* data) {
  const OIIO::ImageSpec& image_spec = input.spec();
  const int y = image_spec.y + y0;
  if (image_spec.tile_width > 0) {
    // Converting or not, the library crops the partial tiles at the edges.
    return input.read_tiles(0, 0, image_spec.x, image_spec.x + image_spec.width, y, y + rows,
                            image_spec.z, image_spec.z + std::max(image_spec.depth, 1), first, end,
                            type, data);
  }
  return type == TypeDesc::UNKNOWN
             ? input.read_native_scanlines(0, 0, y, y + rows, image_spec.z, first, end, data)
             : input.read_scanlines(0, 0, y, y + rows, image_spec.z, first, end, type, data);
}

// Decodes strip after strip into `file`, converting and reducing on every core.
template <typename Pixel, typename T>
void DecodeStrips(OIIO::ImageInput& input, const std::string& path, ImageFile& file) {
  const OIIO::ImageSpec& image_spec = input.spec();
  const ChannelLayout& layout = file.layout;
  const int nx = file.downsample_x;
  const int ny = file.downsample_y;
  const A_long width = image_spec.width;
  const A_long out_width = file.pixels.width();
  const int first = layout.first();
  const int end = layout.last() + 1;
  RowLayout row_layout;
  row_layout.stride = end - first;
  row_layout.red = layout.red - first;
  row_layout.green = layout.green - first;
  row_layout.blue = layout.blue - first;
  row_layout.alpha = layout.alpha >= 0 ? layout.alpha - first : -1;
  const bool native = ReadType(image_spec, first, end) == TypeOf<T>();
  row_layout.full = FullOf(TypeOf<T>());
  row_layout.straight =
      layout.alpha >= 0 && image_spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;

  const std::size_t file_row = static_cast<std::size_t>(width) * row_layout.stride * sizeof(T);
  A_long strip = std::clamp<A_long>(static_cast<A_long>(kStripBytes / file_row), 1, 256);
  // Whole blocks of reduced rows, and whole rows of tiles in a tiled file.
  const A_long unit =
      std::lcm<A_long>(ny, image_spec.tile_width > 0 ? std::max(image_spec.tile_height, 1) : 1);
  strip = std::max<A_long>(strip / unit, 1) * unit;
  std::vector<T> colour(static_cast<std::size_t>(strip) * width * row_layout.stride);
  std::vector<Pixel> full_rows(nx == 1 && ny == 1 ? 0 : static_cast<std::size_t>(strip) * width);
  const std::vector<ChannelRun> runs = RunsOf(image_spec, layout.others);
  std::vector<std::byte> other_rows(static_cast<std::size_t>(strip) * width * file.other_bytes);
  std::vector<std::byte> run_rows;
  const bool jpeg = file.format == "jpeg";

  const auto damaged = [&](const std::string& reason) {
    return RenderError("cannot read " + path + ": " + FirstLine(reason) +
                       "; the file may be damaged");
  };
  for (A_long y0 = 0; y0 < image_spec.height; y0 += strip) {
    const A_long rows = std::min<A_long>(strip, image_spec.height - y0);
    if (!ReadRows(input, y0, rows, first, end, native ? TypeDesc::UNKNOWN : TypeOf<T>(),
                  colour.data())) {
      throw damaged(input.geterror());
    }
    // A JPEG decoder only warns of missing data and fills it with grey.
    if (jpeg) {
      if (const std::string warning = input.geterror(); !warning.empty()) throw damaged(warning);
    }
    for (const ChannelRun& run : runs) {
      run_rows.resize(static_cast<std::size_t>(rows) * width * run.bytes);
      if (!ReadRows(input, y0, rows, run.begin, run.end, TypeDesc::UNKNOWN, run_rows.data())) {
        throw damaged(input.geterror());
      }
      const std::size_t count = static_cast<std::size_t>(rows) * width;
      for (std::size_t p = 0; p < count; ++p) {
        std::memcpy(other_rows.data() + p * file.other_bytes + run.offset,
                    run_rows.data() + p * run.bytes, run.bytes);
      }
    }

    const T* strip_values = colour.data();
    const std::size_t values_per_row = static_cast<std::size_t>(width) * row_layout.stride;
    if (nx == 1 && ny == 1) {
      host::ParallelRows(0, rows, 0, [&](A_long r) {
        RowToHost(strip_values + r * values_per_row, width, row_layout,
                  HostRow<Pixel>(file.pixels, y0 + r));
      });
      if (file.other_bytes > 0) {
        std::memcpy(file.others.data() + static_cast<std::size_t>(y0) * width * file.other_bytes,
                    other_rows.data(), static_cast<std::size_t>(rows) * width * file.other_bytes);
      }
      continue;
    }
    host::ParallelRows(0, rows, 0, [&](A_long r) {
      RowToHost(strip_values + r * values_per_row, width, row_layout,
                full_rows.data() + static_cast<std::size_t>(r) * width);
    });
    const A_long out_rows = Reduced(rows, ny);
    host::ParallelRows(0, out_rows, 0, [&](A_long r) {
      const A_long used = std::min<A_long>(ny, rows - r * ny);
      const A_long out_y = y0 / ny + r;
      ReduceRow(full_rows.data() + static_cast<std::size_t>(r) * ny * width,
                static_cast<std::size_t>(width), width, used, nx,
                HostRow<Pixel>(file.pixels, out_y));
      // Carried channels such as depth are sampled, not averaged.
      for (A_long x = 0; x < out_width && file.other_bytes > 0; ++x) {
        std::memcpy(file.others.data() +
                        (static_cast<std::size_t>(out_y) * out_width + x) * file.other_bytes,
                    other_rows.data() +
                        (static_cast<std::size_t>(r) * ny * width + x * nx) * file.other_bytes,
                    file.other_bytes);
      }
    });
  }
}

}  // namespace

ImageFile ImageReader::Read() {
  const SilencedStderr quiet;
  const OIIO::ImageSpec& image_spec = input_->spec();
  ImageFile file;
  file.header = image_spec;
  file.format = input_->format_name();
  file.layout = layout_;
  file.colour_type = image_spec.channelformat(layout_.red);
  file.downsample_x = options_.downsample_x;
  file.downsample_y = options_.downsample_y;
  const A_long width = Reduced(image_spec.width, options_.downsample_x);
  const A_long height = Reduced(image_spec.height, options_.downsample_y);
  // Pages are touched only as strips arrive, so a header that claims more
  // than the file holds fails at its first missing strip.
  file.pixels = host::HostImage::ForOverwrite(width, height, depth_);
  file.other_bytes = OtherBytes(image_spec, layout_);
  file.others.resize(static_cast<std::size_t>(width) * height * file.other_bytes);
  const TypeDesc read_type = ReadType(image_spec, layout_.first(), layout_.last() + 1);
  WithPixelType(depth_, [&]<typename Pixel>() {
    if (read_type == TypeDesc::UINT8) {
      DecodeStrips<Pixel, std::uint8_t>(*input_, path_, file);
    } else if (read_type == TypeDesc::UINT16) {
      DecodeStrips<Pixel, std::uint16_t>(*input_, path_, file);
    } else if (read_type == TypeDesc::HALF) {
      DecodeStrips<Pixel, Imath::half>(*input_, path_, file);
    } else {
      DecodeStrips<Pixel, float>(*input_, path_, file);
    }
  });
  input_->close();
  return file;
}

ImageFile ReadImage(const std::string& path, const ReadOptions& options) {
  ImageReader reader(path, options);
  return reader.Read();
}

// ---------------------------------------------------------------- writing

namespace {

struct OutputFormat {
  const char* extension;
  const char* name;  // OpenImageIO's
};
constexpr OutputFormat kOutputFormats[] = {{".png", "png"},   {".tif", "tiff"},
                                           {".tiff", "tiff"}, {".exr", "openexr"},
                                           {".jpg", "jpeg"},  {".jpeg", "jpeg"}};

const OutputFormat* FindOutputFormat(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const OutputFormat& format : kOutputFormats) {
    if (extension == format.extension) return &format;
  }
  return nullptr;
}

// Memory that an encoder writes into; remembers a write it could not take,
// whatever the encoder reports.
class EncodedBytes : public OIIO::Filesystem::IOProxy {
 public:
  explicit EncodedBytes(std::uint64_t limit) : IOProxy("", Write), limit_(limit) {}
  const char* proxytype() const override { return "voxamere-memory"; }
  std::size_t write(const void* buf, std::size_t size) override {
    const std::size_t n = pwrite(buf, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
  }
  std::size_t pwrite(const void* buf, std::size_t size, int64_t offset) override {
    const std::size_t at = static_cast<std::size_t>(offset);
    if (at + size > limit_) {
      failed_ = true;
      return 0;
    }
    try {
      if (at + size > bytes_.size()) bytes_.resize(at + size);
      std::memcpy(bytes_.data() + at, buf, size);
      return size;
    } catch (const std::bad_alloc&) {
      failed_ = true;
      return 0;
    }
  }
  std::size_t size() const override { return bytes_.size(); }

  bool failed() const { return failed_; }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::uint64_t limit_;
  std::vector<unsigned char> bytes_;
  bool failed_ = false;
};

// Attributes that describe how the input was stored rather than the picture,
// or that the writer decides itself.
bool EncodingDetail(const std::string& name) {
  static const char* const kNames[] = {"oiio:BitsPerSample",
                                       "oiio:UnassociatedAlpha",
                                       "oiio:subimages",
                                       "oiio:ioproxy",
                                       "tiff:PhotometricInterpretation",
                                       "tiff:PlanarConfiguration",
                                       "tiff:Compression",
                                       "planarconfig"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](const char* n) { return name == n; });
}

// A format's own attributes and the compression only mean something to it.
bool FormatSpecific(const std::string& name) {
  static const char* const kPrefixes[] = {"tiff:", "openexr:", "png:", "jpeg:", "dpx:", "exr:"};
  if (name == "compression" || name == "CompressionQuality" || name == "Compression") return true;
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](const char* p) { return name.rfind(p, 0) == 0; });
}

// A file in memory for encoders that need a real file: their writes through a
// proxy are not reliable in every version of the library.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("voxamere-encoding", MFD_CLOEXEC)) {
    if (fd_ < 0) throw RenderError(std::string("cannot encode in memory: ") + FileCause(errno));
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  std::vector<unsigned char> Take() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) return {};
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
};

// Whether the encoded bytes decode again into the whole picture: the last word
// on every encoder, whatever it reported.
std::string DecodeFailure(const std::vector<unsigned char>& bytes, const std::string& path,
                          const OIIO::ImageSpec& image_spec) {
  OIIO::Filesystem::IOMemReader memory(bytes.data(), bytes.size());
  auto in = OIIO::ImageInput::open(path, nullptr, &memory);
  if (!in) return FirstLine(OIIO::geterror());
  in->geterror();
  const OIIO::ImageSpec& got = in->spec();
  if (got.width != image_spec.width || got.height != image_spec.height ||
      got.nchannels != image_spec.nchannels) {
    return "the encoded file does not read back as written";
  }
  const std::size_t row_bytes = got.scanline_bytes(true);
  const int strip =
      std::clamp<int>(static_cast<int>(kStripBytes / std::max<std::size_t>(row_bytes, 1)), 1, 256);
  std::vector<std::byte> rows(static_cast<std::size_t>(strip) * row_bytes);
  for (int y = got.y; y < got.y + got.height; y += strip) {
    const int end = std::min(y + strip, got.y + got.height);
    if (!in->read_native_scanlines(0, 0, y, end, 0, 0, got.nchannels, rows.data())) {
      return FirstLine(in->geterror());
    }
    // A JPEG decoder only warns of missing data.
    if (const std::string warning = in->geterror();
        !warning.empty() && std::strcmp(in->format_name(), "jpeg") == 0) {
      return FirstLine(warning);
    }
  }
  return "";
}

bool AtFileSizeLimit(std::size_t size) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size >= limit.rlim_cur;
}

// The colour type of an output: the floats asked for, the input's own floats
// for the same format, half or float in OpenEXR, floats of a float render
// where the format has them, else integers of the render's depth.
TypeDesc OutputColourType(const std::string& format, const ImageFile* like, host::Depth depth,
                          std::optional<bool> half) {
  if (format == "jpeg") return TypeDesc::UINT8;
  const bool holds_float = format == "openexr" || format == "tiff";
  if (half && holds_float) return *half ? TypeDesc::HALF : TypeDesc::FLOAT;
  if (like != nullptr && like->format == format && IsFloat(like->colour_type)) {
    return like->colour_type.basetype == TypeDesc::DOUBLE ? TypeDesc::FLOAT : like->colour_type;
  }
  if (format == "openexr") {
    return like != nullptr && like->colour_type == TypeDesc::HALF ? TypeDesc::HALF
                                                                  : TypeDesc::FLOAT;
  }
  if (depth == host::Depth::kFloat && holds_float) return TypeDesc::FLOAT;
  return depth == host::Depth::k8 ? TypeDesc::UINT8 : TypeDesc::UINT16;
}

// The output's header: the input's windows and attributes where the format
// holds them, the colour channels, and the carried ones.
OIIO::ImageSpec OutputHeader(const host::HostImage& image, const OIIO::ImageOutput& out,
                             TypeDesc colour_type, bool with_alpha, bool straight,
                             const ImageFile* like, bool carry_others,
                             const std::string& colour_space) {
  const int colour_channels = with_alpha ? 4 : 3;
  const int others = carry_others ? static_cast<int>(like->layout.others.size()) : 0;
  OIIO::ImageSpec image_spec(image.width(), image.height(), colour_channels + others, colour_type);
  const std::string layer = like != nullptr ? like->layout.layer : "";
  image_spec.channelnames = {layer + "R", layer + "G", layer + "B"};
  if (with_alpha) {
    const bool named = like != nullptr && like->layout.alpha >= 0;
    image_spec.channelnames.push_back(
        named ? std::string(like->header.channel_name(like->layout.alpha)) : layer + "A");
    image_spec.alpha_channel = 3;
  }
  if (straight) image_spec.attribute("oiio:UnassociatedAlpha", 1);
  // Set before the input's attributes, which then leave it alone.
  if (!colour_space.empty()) {
    image_spec.attribute("oiio:ColorSpace", colour_space);
    if (std::strcmp(out.format_name(), "openexr") == 0) {
      image_spec.attribute(kExrColourSpace, colour_space);
    }
  }
  if (like == nullptr) return image_spec;

  const OIIO::ImageSpec& in = like->header;
  const int nx = like->downsample_x;
  const int ny = like->downsample_y;
  const bool origin =
      out.supports("origin") && (out.supports("negativeorigin") || (in.x >= 0 && in.y >= 0));
  if (origin) {
    image_spec.x = ReducedOrigin(in.x, nx);
    image_spec.y = ReducedOrigin(in.y, ny);
  }
  if (out.supports("displaywindow")) {
    image_spec.full_x = ReducedOrigin(in.full_x, nx);
    image_spec.full_y = ReducedOrigin(in.full_y, ny);
    image_spec.full_width = Reduced(in.full_width, nx);
    image_spec.full_height = Reduced(in.full_height, ny);
  } else {
    image_spec.full_x = image_spec.x;
    image_spec.full_y = image_spec.y;
    image_spec.full_width = image_spec.width;
    image_spec.full_height = image_spec.height;
  }
  const bool same_format = like->format == out.format_name();
  for (const OIIO::ParamValue& attribute : in.extra_attribs) {
    const std::string name = attribute.name().string();
    if (EncodingDetail(name) || (!same_format && FormatSpecific(name))) continue;
    if (image_spec.extra_attribs.contains(name)) continue;
    image_spec.attribute(name, attribute.type(), attribute.data());
  }
  if (carry_others) {
    image_spec.channelformats.assign(static_cast<std::size_t>(colour_channels), colour_type);
    for (const int c : like->layout.others) {
      image_spec.channelnames.push_back(in.channel_name(c));
      image_spec.channelformats.push_back(in.channelformat(c));
    }
    const bool uniform =
        std::all_of(image_spec.channelformats.begin(), image_spec.channelformats.end(),
                    [&](TypeDesc t) { return t == colour_type; });
    if (uniform) image_spec.channelformats.clear();
  }
  return image_spec;
}

// Encodes strip after strip, converting on every core, into `out`.
template <typename T, typename Pixel>
bool EncodeStrips(OIIO::ImageOutput& out, const OIIO::ImageSpec& image_spec,
                  const host::HostImage& image, bool with_alpha, bool straight,
                  const ImageFile* carried) {
  const A_long width = image.width();
  const std::size_t colour_bytes = sizeof(T) * (with_alpha ? 4 : 3);
  const std::size_t other_bytes = carried != nullptr ? carried->other_bytes : 0;
  const std::size_t pixel_bytes = colour_bytes + other_bytes;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * pixel_bytes;
  const A_long strip = std::clamp<A_long>(static_cast<A_long>(kStripBytes / row_bytes), 1, 256);
  const double full = FullOf(TypeOf<T>());
  std::vector<std::byte> buffer(static_cast<std::size_t>(strip) * row_bytes);
  for (A_long y0 = 0; y0 < image.height(); y0 += strip) {
    const A_long rows = std::min<A_long>(strip, image.height() - y0);
    host::ParallelRows(0, rows, 0, [&](A_long r) {
      std::byte* row = buffer.data() + static_cast<std::size_t>(r) * row_bytes;
      HostToRow<T>(HostRow<Pixel>(image, y0 + r), width, with_alpha, straight, full, row,
                   pixel_bytes);
      if (other_bytes == 0) return;
      const std::byte* others =
          carried->others.data() + static_cast<std::size_t>(y0 + r) * width * other_bytes;
      for (A_long x = 0; x < width; ++x) {
        std::memcpy(row + x * pixel_bytes + colour_bytes, others + x * other_bytes, other_bytes);
      }
    });
    if (!out.write_scanlines(image_spec.y + y0, image_spec.y + y0 + rows, 0, TypeDesc::UNKNOWN,
                             buffer.data())) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string OutputFormats() {
  return ".png, .tif, .exr or .jpg";
}

void CheckOutputFormat(const std::string& path) {
  if (FindOutputFormat(path) == nullptr) {
    throw RenderError("cannot write " + path + ": end the name in " + OutputFormats() +
                      " (the formats the renderer writes)");
  }
}

bool KeepsOtherChannels(const std::string& path) {
  const OutputFormat* format = FindOutputFormat(path);
  return format != nullptr && std::strcmp(format->name, "openexr") == 0;
}

std::string ColourSpaceTag(const ImageFile& file) {
  return file.header.get_string_attribute(kExrColourSpace,
                                          file.header.get_string_attribute("oiio:ColorSpace"));
}

bool HoldsFloat(const ImageFile& file) {
  return IsFloat(file.colour_type);
}

bool WritesFloat(const std::string& path, const ImageFile* like, host::Depth depth,
                 std::optional<bool> half) {
  const OutputFormat* format = FindOutputFormat(path);
  return format != nullptr && IsFloat(OutputColourType(format->name, like, depth, half));
}

std::vector<unsigned char> EncodeImage(const host::HostImage& image, const std::string& path,
                                       const ImageFile* like, std::uint64_t byte_limit,
                                       const OutputColour& colour, int png_level) {
  const OutputFormat* format = FindOutputFormat(path);
  if (format == nullptr) {
    throw RenderError("cannot write " + path + ": end the name in " + OutputFormats());
  }
  auto out = OIIO::ImageOutput::create(format->name);
  if (!out) throw RenderError("cannot write " + path + ": " + FirstLine(OIIO::geterror()));
  const bool with_alpha = out->supports("alpha") != 0;
  const bool straight = with_alpha && StoresStraightAlpha(format->name);
  const TypeDesc type = OutputColourType(format->name, like, image.depth(), colour.half);
  const bool carry_others = like != nullptr && !like->layout.others.empty() &&
                            std::strcmp(format->name, "openexr") == 0 &&
                            like->others.size() == static_cast<std::size_t>(image.width()) *
                                                       image.height() * like->other_bytes;
  OIIO::ImageSpec image_spec =
      OutputHeader(image, *out, type, with_alpha, straight, like, carry_others, colour.space);
  if (std::strcmp(format->name, "png") == 0) {
    image_spec.attribute("png:compressionLevel", std::clamp(png_level, 0, 9));
  }

  // TIFF goes through a file in memory, everything else through the proxy.
  const bool through_file = std::strcmp(format->name, "tiff") == 0;
  EncodedBytes encoded(byte_limit);
  std::optional<MemoryFile> memory_file;
  if (through_file) memory_file.emplace();
  bool ok = false;
  {
    const SilencedStderr quiet;
    const ExitNotice notice(path);
    const ImageFile* carried = carry_others ? like : nullptr;
    if (!through_file) out->set_ioproxy(&encoded);
    ok =
        out->open(through_file ? memory_file->path() : path, image_spec) &&
        WithPixelType(image.depth(), [&]<typename Pixel>() {
          if (type == TypeDesc::UINT8) {
            return EncodeStrips<std::uint8_t, Pixel>(*out, image_spec, image, with_alpha, straight,
                                                     carried);
          }
          if (type == TypeDesc::UINT16) {
            return EncodeStrips<std::uint16_t, Pixel>(*out, image_spec, image, with_alpha, straight,
                                                      carried);
          }
          if (type == TypeDesc::HALF) {
            return EncodeStrips<Imath::half, Pixel>(*out, image_spec, image, with_alpha, straight,
                                                    carried);
          }
          return EncodeStrips<float, Pixel>(*out, image_spec, image, with_alpha, straight, carried);
        });
    ok = out->close() && ok;
  }
  std::vector<unsigned char> bytes =
      through_file ? memory_file->Take() : std::move(encoded.bytes());
  std::string failure;
  if (encoded.failed() || bytes.size() > byte_limit) {
    failure = "out of memory while encoding";
  } else if (!ok && AtFileSizeLimit(bytes.size())) {
    failure = FileCause(EFBIG);
  } else if (!ok) {
    failure = "the encoder failed: " + FirstLine(out->geterror());
  } else {
    const SilencedStderr quiet;
    failure = DecodeFailure(bytes, path, image_spec);
    if (!failure.empty()) failure = "the encoder wrote a file that does not read back: " + failure;
  }
  if (!failure.empty()) throw RenderError("cannot write " + path + ": " + failure);
  return bytes;
}

void WriteImage(const host::HostImage& image, const std::string& path, const ImageFile* like,
                const OutputColour& colour, int png_level) {
  const std::vector<unsigned char> bytes =
      EncodeImage(image, path, like, AvailableMemory(), colour, png_level);
  WriteWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace vox::cli
