// A file's layer in memory: the host image the effect receives, and what an
// output keeps of the file (its header, channel layout and other channels).
// Shared by the reader, which fills it, and the writer, which follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <Imath/half.h>
#include <OpenImageIO/imageio.h>

#include "image/host_image.h"
#include "io/channel_layout.h"
#include "io/stop_flag.h"

namespace vox::io {

struct ReadOptions {
  std::string layer;                     // "" for the plain R, G, B channels
  std::string layer_option = "--layer";  // the option that picks `layer`, for advice
  std::string part;                      // of a multi-part OpenEXR file; "" for the first
  std::optional<image::Depth> depth;     // default: the file's own
  int downsample_x = 1;
  int downsample_y = 1;
  bool keep_other_channels = false;  // only when the output can hold them
  StopFlag stop = nullptr;           // Read throws Stopped at the next strip once set
};

// A file's layer as the host hands it to the effect, with what the output keeps.
struct ImageFile {
  image::HostImage pixels{0, 0};
  OIIO::ImageSpec header;  // the file's own, at its full size
  std::string format;      // OpenImageIO's name: "png", "openexr", ...
  ChannelLayout layout;
  OIIO::TypeDesc colour_type;  // of the colour channels in the file
  int downsample_x = 1;
  int downsample_y = 1;
  // The other channels, interleaved in their own types at the size of pixels.
  std::vector<std::byte> others;
  std::size_t other_bytes = 0;  // per pixel
  // A multi-part OpenEXR file's parts by name, and the one read; the others
  // are copied from `source` into an OpenEXR output.
  std::string source;
  std::vector<std::string> parts;
  int part = 0;
};

// The colour space a file's tag names (oiio:ColorSpace, or the attribute
// OpenEXR files of ours carry it in); empty without one.
std::string ColourSpaceTag(const ImageFile& file);
// Whether the file's colour channels are floating point.
bool HoldsFloat(const ImageFile& file);

// Formats whose files hold colour not multiplied by alpha.
bool StoresStraightAlpha(const std::string& format);
bool IsFloat(OIIO::TypeDesc type);
// The value of full intensity in a channel of `type`.
double FullOf(OIIO::TypeDesc type);

template <typename T>
OIIO::TypeDesc TypeOf() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return OIIO::TypeDesc::UINT8;
  if constexpr (std::is_same_v<T, std::uint16_t>) return OIIO::TypeDesc::UINT16;
  if constexpr (std::is_same_v<T, Imath::half>) return OIIO::TypeDesc::HALF;
  return OIIO::TypeDesc::FLOAT;
}

// This OpenImageIO drops its colour space tag from OpenEXR headers and reads
// every OpenEXR file as linear, so the space also goes into a header attribute
// of its own there.
inline constexpr char kExrColourSpace[] = "colorspace";

// Reduced window coordinates: origins round down, sizes up.
int ReducedOrigin(int origin, int factor);

// About the bytes a strip buffer takes.
inline constexpr std::size_t kStripBytes = std::size_t{8} << 20;

}  // namespace vox::io
