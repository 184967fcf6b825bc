// Image files through OpenImageIO, written from host images.
//
// The output keeps the input's windows, pixel aspect, orientation, timecode
// and other attributes, its pixel type and compression when the format is the
// same, and (in OpenEXR) its other channels. Writing encodes into memory and
// hands the bytes to whole_file.h, so a file is written whole or not at all;
// only the formats of OutputFormats() are offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "io/image_file.h"
#include "io/png_level.h"

namespace vox::io {

// Output extensions offered, as "a, b or c", and the check of a name against
// them; throws FileError, before anything is rendered.
std::string OutputFormats();
void CheckOutputFormat(const std::string& path);
// OpenImageIO's name of the format `path` is written in; empty if not offered.
std::string OutputFormatOf(const std::string& path);
// Whether the format of `path` keeps channels other than colour and alpha.
bool KeepsOtherChannels(const std::string& path);

// What an output in the format of `path` leaves out of a multi-part input
// (one line, for a note), or empty when it keeps every part.
std::string DroppedParts(const ImageFile& input, const std::string& path);

struct OutputColour {
  std::string space;  // the output's tag; empty: the input's, if any
  // Floating-point files in half (true) or 32-bit (false) floats, as the
  // render's depth was asked for; unset: the input's for its own format, else
  // half in OpenEXR and 32 bits in TIFF.
  std::optional<bool> half;
};

// 32-bit float channels written beside the picture's colour (OpenEXR only),
// or instead of it: the surface's passes. Never colour-converted.
struct FloatLayers {
  std::vector<std::string> names;  // whole channel names, such as "N.X"
  std::vector<float> values;       // names.size() per pixel, rows from the top
  bool without_colour = false;     // the layers alone, no R, G, B nor A
};

// Whether the output's colour channels would be floating point.
bool WritesFloat(const std::string& path, const ImageFile* like, image::Depth depth,
                 std::optional<bool> half);

// The file `path` would hold (its format from the extension): with `like`, a
// new version of that file (its header, pixel type and other channels). An
// encoding beyond `byte_limit` fails as memory does; `png_level` (0-9) only
// changes the size and the time of a PNG file, never its pixels. Throws
// FileError. `layers` (OpenEXR only; another format throws FileError) go
// after the colour and any carried channels. Once `stop` is set, the encoding
// (or its check) ends at its next strip with Stopped.
std::vector<unsigned char> EncodeImage(const image::HostImage& image, const std::string& path,
                                       const ImageFile* like, std::uint64_t byte_limit,
                                       const OutputColour& colour = {},
                                       int png_level = kDefaultPngLevel,
                                       const FloatLayers* layers = nullptr,
                                       StopFlag stop = nullptr);

// The header EncodeImage gives the file `path` for a `width` x `height`
// render at `depth` of `like` (read with or without its pixels), with
// `layers` (only their names count): its channels, their types, its windows.
// Throws FileError.
OIIO::ImageSpec OutputFileHeader(const std::string& path, A_long width, A_long height,
                                 const ImageFile& like, image::Depth depth,
                                 const OutputColour& colour, const FloatLayers* layers);

// The header of part `part` of the file `path` on disk, with the name of its
// format, when every strip of it decodes; nothing when it cannot be opened,
// fails a guard of a read, or is torn or damaged. Once `stop` is set, ends at
// its next strip with Stopped.
struct DecodedHeader {
  std::string format;  // OpenImageIO's name
  OIIO::ImageSpec header;
};
std::optional<DecodedHeader> ReadsWhole(const std::string& path, int part, StopFlag stop = nullptr);

// Encodes within the memory available and writes whole or not at all.
void WriteImage(const image::HostImage& image, const std::string& path,
                const ImageFile* like = nullptr, const OutputColour& colour = {},
                int png_level = kDefaultPngLevel);

}  // namespace vox::io
