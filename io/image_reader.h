// Image files through OpenImageIO, read into host images and written back.
//
// Reading decodes in strips straight into the render's pixel type (see
// pixel_convert.h for the value conventions), reducing for a preview as it
// goes, so that no copy of the whole image in another type exists. Channels
// are chosen by name (channel_layout.h). The file's header travels with the
// pixels so that the output keeps the input's windows, pixel aspect,
// orientation, timecode and other attributes, its pixel type and compression
// when the format is the same, and (in OpenEXR) its other channels.
//
// Writing encodes into memory and hands the bytes to whole_file.h, so a file
// is written whole or not at all; only the formats of OutputFormats() are
// offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "host/host_image.h"
#include "tools/channel_layout.h"
#include "tools/png_level.h"

namespace vox::cli {

struct ReadOptions {
  std::string layer;                 // "" for the plain R, G, B channels
  std::optional<host::Depth> depth;  // default: the file's own
  int downsample_x = 1;
  int downsample_y = 1;
  bool keep_other_channels = false;  // only when the output can hold them
};

// A file's layer as the host hands it to the effect, with what the output keeps.
struct ImageFile {
  host::HostImage pixels{0, 0};
  OIIO::ImageSpec header;  // the file's own, at its full size
  std::string format;      // OpenImageIO's name: "png", "openexr", ...
  ChannelLayout layout;
  OIIO::TypeDesc colour_type;  // of the colour channels in the file
  int downsample_x = 1;
  int downsample_y = 1;
  // The other channels, interleaved in their own types at the size of pixels.
  std::vector<std::byte> others;
  std::size_t other_bytes = 0;  // per pixel
};

// Opens a file and reads its header; Read decodes it. Throws RenderError
// naming the file and the cause.
class ImageReader {
 public:
  ImageReader(const std::string& path, const ReadOptions& options);
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  host::Depth depth() const { return depth_; }
  const OIIO::ImageSpec& header() const;
  // The bytes the decoded layer takes (pixels and carried channels).
  std::uint64_t bytes() const;

  ImageFile Read();

 private:
  std::string path_;
  ReadOptions options_;
  std::unique_ptr<OIIO::ImageInput> input_;
  host::Depth depth_ = host::Depth::k8;
  ChannelLayout layout_;
};

// Reads a whole file at its own depth, unreduced.
ImageFile ReadImage(const std::string& path, const ReadOptions& options = {});

// Output extensions offered, as "a, b or c", and the check of a name against
// them; throws RenderError, before anything is rendered.
std::string OutputFormats();
void CheckOutputFormat(const std::string& path);
// Whether the format of `path` keeps channels other than colour and alpha.
bool KeepsOtherChannels(const std::string& path);

// The colour space a file's tag names (oiio:ColorSpace, or the attribute
// OpenEXR files of ours carry it in); empty without one.
std::string ColourSpaceTag(const ImageFile& file);
// Whether the file's colour channels are floating point.
bool HoldsFloat(const ImageFile& file);

struct OutputColour {
  std::string space;  // the output's tag; empty: the input's, if any
  // Floating-point files in half (true) or 32-bit (false) floats, as the
  // render's depth was asked for; unset: the input's, else 32 bits.
  std::optional<bool> half;
};

// Whether the output's colour channels would be floating point.
bool WritesFloat(const std::string& path, const ImageFile* like, host::Depth depth,
                 std::optional<bool> half);

// The file `path` would hold (its format from the extension): with `like`, a
// new version of that file (its header, pixel type and other channels). An
// encoding beyond `byte_limit` fails as memory does; `png_level` (0-9) only
// changes the size and the time of a PNG file, never its pixels. Throws
// RenderError.
std::vector<unsigned char> EncodeImage(const host::HostImage& image, const std::string& path,
                                       const ImageFile* like, std::uint64_t byte_limit,
                                       const OutputColour& colour = {},
                                       int png_level = kDefaultPngLevel);

// Encodes within the memory available and writes whole or not at all.
void WriteImage(const host::HostImage& image, const std::string& path,
                const ImageFile* like = nullptr, const OutputColour& colour = {},
                int png_level = kDefaultPngLevel);

}  // namespace vox::cli
