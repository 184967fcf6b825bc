// Reading image files in strips, with the header carried along.
#include "io/image_reader.h"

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

#include "image/parallel_rows.h"
#include "io/downsample.h"
#include "io/codec_guards.h"
#include "io/exr_header_sizes.h"
#include "io/file_errors.h"
#include "text/printable.h"
#include "io/memory_budget.h"
#include "io/pixel_convert.h"
#include "io/whole_file.h"

namespace vox::io {
namespace {

using OIIO::TypeDesc;

constexpr int kMaxFrameSide = 30000;

// The type a strip of colour is read in as stored, without the library's
// conversion: one the host's rows take directly, held by every channel read.
// UNKNOWN when the strip goes through the library's conversion to float
// instead (other integer widths, signed integers, doubles, mixed types).
TypeDesc NativeType(const OIIO::ImageSpec& image_spec, int first, int end) {
  const TypeDesc type = image_spec.channelformat(first);
  if (type != TypeDesc::UINT8 && type != TypeDesc::UINT16 && type != TypeDesc::HALF &&
      type != TypeDesc::FLOAT) {
    return TypeDesc::UNKNOWN;
  }
  for (int c = first; c < end; ++c) {
    if (image_spec.channelformat(c) != type) return TypeDesc::UNKNOWN;
  }
  return type;
}

// A header may claim any size; frames beyond the host's largest are refused
// before a byte is allocated for them.
void RefuseBeyondLargestFrame(std::int64_t width, std::int64_t height, const std::string& path) {
  if (width > kMaxFrameSide || height > kMaxFrameSide) {
    throw FileError("cannot read " + path + ": it is " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels; frames are at most " +
                    std::to_string(kMaxFrameSide) + " on a side");
  }
}

void CheckReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error_number = errno;
    throw FileError("cannot read " + path + ": " + FileCause(error_number) +
                    (error_number == ENOENT ? "; check the path" : ""));
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) {
    throw FileError("cannot read " + path + ": " +
                    (S_ISDIR(info.st_mode) ? FileCause(EISDIR) : "not a regular file"));
  }
}

// The parts of a multi-part OpenEXR file by name; empty for any other file,
// whose subimages (a TIFF's pages) are not parts.
std::vector<std::string> PartNames(OIIO::ImageInput& input) {
  std::vector<std::string> names;
  if (std::strcmp(input.format_name(), "openexr") != 0) return names;
  const int count = input.spec().get_int_attribute("oiio:subimages", 1);
  for (int i = 0; i < count && count > 1 && input.seek_subimage(i, 0); ++i) {
    names.push_back(input.spec().get_string_attribute("oiio:subimagename", std::to_string(i)));
  }
  return names;
}

// The part `name` asks for: the first without a name.
int ChoosePart(const std::vector<std::string>& parts, const std::string& name,
               const std::string& path) {
  if (name.empty()) return 0;
  if (parts.empty()) {
    throw FileError("cannot read " + path + " as parts: --part is for multi-part OpenEXR files");
  }
  const auto found = std::find(parts.begin(), parts.end(), name);
  if (found == parts.end()) {
    throw FileError("cannot read " + path + ": it has no part " + text::Quoted(name) +
                    "; its parts are " + Listed(parts));
  }
  return static_cast<int>(found - parts.begin());
}

// The decoder takes a whole tile at a time, and of a TIFF file with its
// channels in separate planes a whole strip of every plane: a block beyond the
// image's own size (and a few megabytes) is a damaged header, refused before
// it is allocated.
void RefuseOutsizedBlocks(const OIIO::ImageSpec& image_spec, const std::string& path) {
  constexpr std::uint64_t kSmallBlock = std::uint64_t{16} << 20;
  const std::uint64_t pixel = image_spec.pixel_bytes(true);
  const std::uint64_t image = static_cast<std::uint64_t>(image_spec.width) *
                              static_cast<std::uint64_t>(image_spec.height) * pixel;
  const auto outsized = [&](std::uint64_t pixels) {
    return pixels * pixel > std::max(image, kSmallBlock);
  };
  const std::string size =
      std::to_string(image_spec.width) + " x " + std::to_string(image_spec.height);
  if (image_spec.tile_width > 0) {
    if (outsized(static_cast<std::uint64_t>(image_spec.tile_width) *
                 static_cast<std::uint64_t>(image_spec.tile_height) *
                 static_cast<std::uint64_t>(std::max(image_spec.tile_depth, 1)))) {
      throw FileError("cannot read " + path + ": its tiles of " +
                      std::to_string(image_spec.tile_width) + " x " +
                      std::to_string(image_spec.tile_height) +
                      " pixels are larger than the image (" + size + "); the file may be damaged");
    }
    return;
  }
  const auto rows =
      static_cast<std::uint32_t>(image_spec.get_int_attribute("tiff:RowsPerStrip", 0));
  if (image_spec.get_int_attribute("tiff:PlanarConfiguration", 1) == 2 &&
      outsized(std::uint64_t{rows} * static_cast<std::uint64_t>(image_spec.width))) {
    throw FileError("cannot read " + path + ": its strips of " + std::to_string(rows) +
                    " rows are larger than the image (" + size + "); the file may be damaged");
  }
}

// The library answers the tiles of a TIFF file of 64-bit samples with success
// and no pixels (what the buffer held before): refused before it renders as garbage.
void RefuseUnreadTiles(const OIIO::ImageInput& input, const std::string& path) {
  const OIIO::ImageSpec& image_spec = input.spec();
  if (std::strcmp(input.format_name(), "tiff") != 0 || image_spec.tile_width <= 0) return;
  for (int c = 0; c < image_spec.nchannels; ++c) {
    if (image_spec.channelformat(c).size() == 8) {
      throw FileError("cannot read " + path +
                      ": OpenImageIO does not read tiled TIFF files of 64-bit samples; save it "
                      "in strips or with 32-bit floats");
    }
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

void CheckBeforeOpening(const std::string& path) {
  CheckReadable(path);
  // The OpenEXR decoder sizes its tables by the data window as it opens.
  RefuseOversizedExrAttributes(path, [&](std::int64_t width, std::int64_t height) {
    RefuseBeyondLargestFrame(width, height, path);
  });
}

void CheckBeforeDecoding(const OIIO::ImageInput& input, const std::string& path) {
  RefuseBeyondLargestFrame(input.spec().width, input.spec().height, path);
  RefuseOutsizedBlocks(input.spec(), path);
  RefuseUnreadTiles(input, path);
}

ImageReader::ImageReader(const std::string& path, const ReadOptions& options)
    : path_(path), options_(options) {
  CheckBeforeOpening(path);
  // Straight alpha is kept as stored so that the premultiplication is ours,
  // rounded once.
  const SilencedStderr quiet;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  input_ = OIIO::ImageInput::open(path, &config);
  if (!input_) {
    throw FileError("cannot read " + path + ": " + FirstLine(OIIO::geterror()) +
                    "; is it a PNG, TIFF, OpenEXR or JPEG image?");
  }
  input_->geterror();  // what opening noted is not damage
  parts_ = PartNames(*input_);
  part_ = ChoosePart(parts_, options.part, path);
  if (!input_->seek_subimage(part_, 0)) {
    throw FileError("cannot read " + path + ": " + FirstLine(input_->geterror()) +
                    "; the file may be damaged");
  }
  const OIIO::ImageSpec& image_spec = input_->spec();
  if (image_spec.deep)
    throw FileError("cannot read " + path + ": deep OpenEXR data is not supported");
  if (image_spec.width <= 0 || image_spec.height <= 0 || image_spec.nchannels <= 0) {
    throw FileError("cannot read " + path + ": the image is empty");
  }
  CheckBeforeDecoding(*input_, path);
  layout_ = ChooseChannels(image_spec, options.layer, path, options.layer_option);
  if (!options.keep_other_channels) layout_.others.clear();
  const TypeDesc colour_type = image_spec.channelformat(layout_.red);
  depth_ = options.depth.value_or(IsFloat(colour_type)             ? image::Depth::kFloat
                                  : colour_type == TypeDesc::UINT8 ? image::Depth::k8
                                                                   : image::Depth::k16);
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
  return pixels * (image::PixelBytes(depth_) + OtherBytes(image_spec, layout_));
}

namespace {

// Rows [y0, y0 + rows) of the data window, channels [first, end), as stored
// (type UNKNOWN, without the library's conversion buffer) or converted;
// scanline and tiled files alike.
bool ReadRows(OIIO::ImageInput& input, int part, A_long y0, A_long rows, int first, int end,
              TypeDesc type, void* data) {
  const OIIO::ImageSpec& image_spec = input.spec();
  const int y = image_spec.y + y0;
  if (image_spec.tile_width > 0) {
    // Converting or not, the library crops the partial tiles at the edges.
    return input.read_tiles(part, 0, image_spec.x, image_spec.x + image_spec.width, y, y + rows,
                            image_spec.z, image_spec.z + std::max(image_spec.depth, 1), first, end,
                            type, data);
  }
  return type == TypeDesc::UNKNOWN
             ? input.read_native_scanlines(part, 0, y, y + rows, image_spec.z, first, end, data)
             : input.read_scanlines(part, 0, y, y + rows, image_spec.z, first, end, type, data);
}

// Decodes strip after strip into `file`, converting and reducing on every core.
template <typename Pixel, typename T>
void DecodeStrips(OIIO::ImageInput& input, const std::string& path, StopFlag stop,
                  ImageFile& file) {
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
  const bool native = NativeType(image_spec, first, end) == TypeOf<T>();
  row_layout.full = FullOf(TypeOf<T>());
  row_layout.straight =
      layout.alpha >= 0 && image_spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;

  const std::size_t file_row = static_cast<std::size_t>(width) * row_layout.stride * sizeof(T);
  A_long strip = std::clamp<A_long>(static_cast<A_long>(kStripBytes / file_row), 1, 256);
  // Whole blocks of reduced rows, and whole rows of tiles in a tiled file.
  const A_long unit =
      std::lcm<A_long>(ny, image_spec.tile_width > 0 ? std::max(image_spec.tile_height, 1) : 1);
  // A tile taller than the image is read as one strip of the image's height.
  strip = std::min<A_long>(std::max<A_long>(strip / unit, 1) * unit, image_spec.height);
  std::vector<T> colour(static_cast<std::size_t>(strip) * width * row_layout.stride);
  std::vector<Pixel> full_rows(nx == 1 && ny == 1 ? 0 : static_cast<std::size_t>(strip) * width);
  const std::vector<ChannelRun> runs = RunsOf(image_spec, layout.others);
  std::vector<std::byte> other_rows(static_cast<std::size_t>(strip) * width * file.other_bytes);
  std::vector<std::byte> run_rows;
  const bool jpeg = file.format == "jpeg";

  const auto damaged = [&](const std::string& reason) {
    return FileError("cannot read " + path + ": " + FirstLine(reason) +
                     "; the file may be damaged");
  };
  for (A_long y0 = 0; y0 < image_spec.height; y0 += strip) {
    StopIfAsked(stop, "reading " + path);
    const A_long rows = std::min<A_long>(strip, image_spec.height - y0);
    if (!ReadRows(input, file.part, y0, rows, first, end, native ? TypeDesc::UNKNOWN : TypeOf<T>(),
                  colour.data())) {
      throw damaged(input.geterror());
    }
    // A JPEG decoder only warns of missing data and fills it with grey.
    if (jpeg) {
      if (const std::string warning = input.geterror(); !warning.empty()) throw damaged(warning);
    }
    for (const ChannelRun& run : runs) {
      run_rows.resize(static_cast<std::size_t>(rows) * width * run.bytes);
      if (!ReadRows(input, file.part, y0, rows, run.begin, run.end, TypeDesc::UNKNOWN,
                    run_rows.data())) {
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
      image::ParallelRows(0, rows, 0, [&](A_long r) {
        RowToHost(strip_values + r * values_per_row, width, row_layout,
                  HostRow<Pixel>(file.pixels, y0 + r));
      });
      if (file.other_bytes > 0) {
        std::memcpy(file.others.data() + static_cast<std::size_t>(y0) * width * file.other_bytes,
                    other_rows.data(), static_cast<std::size_t>(rows) * width * file.other_bytes);
      }
      continue;
    }
    image::ParallelRows(0, rows, 0, [&](A_long r) {
      RowToHost(strip_values + r * values_per_row, width, row_layout,
                full_rows.data() + static_cast<std::size_t>(r) * width);
    });
    const A_long out_rows = Reduced(rows, ny);
    image::ParallelRows(0, out_rows, 0, [&](A_long r) {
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

ImageFile ImageReader::WithoutPixels() const {
  const OIIO::ImageSpec& image_spec = input_->spec();
  ImageFile file;
  file.header = image_spec;
  file.format = input_->format_name();
  file.layout = layout_;
  file.source = path_;
  file.parts = parts_;
  file.part = part_;
  file.colour_type = image_spec.channelformat(layout_.red);
  file.downsample_x = options_.downsample_x;
  file.downsample_y = options_.downsample_y;
  file.other_bytes = OtherBytes(image_spec, layout_);
  return file;
}

ImageFile ImageReader::Read() {
  const SilencedStderr quiet;
  const OIIO::ImageSpec& image_spec = input_->spec();
  ImageFile file = WithoutPixels();
  const A_long width = Reduced(image_spec.width, options_.downsample_x);
  const A_long height = Reduced(image_spec.height, options_.downsample_y);
  // Pages are touched only as strips arrive, so a header that claims more
  // than the file holds fails at its first missing strip.
  file.pixels = image::HostImage::ForOverwrite(width, height, depth_);
  file.others.resize(static_cast<std::size_t>(width) * height * file.other_bytes);
  const TypeDesc read_type = NativeType(image_spec, layout_.first(), layout_.last() + 1);
  WithPixelType(depth_, [&]<typename Pixel>() {
    if (read_type == TypeDesc::UINT8) {
      DecodeStrips<Pixel, std::uint8_t>(*input_, path_, options_.stop, file);
    } else if (read_type == TypeDesc::UINT16) {
      DecodeStrips<Pixel, std::uint16_t>(*input_, path_, options_.stop, file);
    } else if (read_type == TypeDesc::HALF) {
      DecodeStrips<Pixel, Imath::half>(*input_, path_, options_.stop, file);
    } else {
      DecodeStrips<Pixel, float>(*input_, path_, options_.stop, file);
    }
  });
  input_->close();
  return file;
}

ImageFile ReadImage(const std::string& path, const ReadOptions& options) {
  ImageReader reader(path, options);
  return reader.Read();
}

}  // namespace vox::io
