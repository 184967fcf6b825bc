// Image files through OpenImageIO, turned into host images and back.
//
// Conventions, written once here:
// - Host images hold premultiplied colour. 8-bit host channels run 0..255,
//   16-bit ones 0..32768 (the host's full intensity).
// - Files hold integer channels 0..255 or 0..65535, or floats with 1.0 as full
//   intensity. A file value v of a channel with full value F becomes the host
//   value round(v / F * full), halves up, clamped to 0..full; the way back is
//   the same formula with the two fulls swapped.
// - Files that store straight alpha (PNG, for example) are premultiplied on
//   the way in and divided by alpha again on the way out; files that store
//   premultiplied colour (TIFF, OpenEXR) pass through. Formats without alpha
//   (JPEG) receive the premultiplied colour, i.e. the picture over black.
// - 8-bit and 16-bit output is written as integers of that size; OpenEXR and
//   other float-only formats receive 32-bit floats, which hold every host
//   value exactly.
#pragma once

#include <string>
#include <vector>

#include "host/host_image.h"

namespace vox::cli {

struct FileImage {
  A_long width = 0;
  A_long height = 0;
  std::vector<float> rgba;  // file values as read, four per pixel
  double full = 1.0;        // 255 or 65535 for integer files, 1 for float files
  bool straight = false;    // colour in the file is not multiplied by alpha
  int bits = 0;             // 8 or 16 for integer files, 0 for float files
};

// Throws RenderError naming the file and the reason.
FileImage ReadImage(const std::string& path);

// The input's own depth: 8 for 8-bit files, 16 for anything deeper or float.
host::Depth DefaultDepth(const FileImage& image);

host::HostImage ToHostImage(const FileImage& image, host::Depth depth);

// The file's values of a host image, four per pixel, in the straight or
// premultiplied convention; `full` is the file's full value.
std::vector<double> FromHostImage(const host::HostImage& image, bool straight, double full);

// Writes through a temporary file in the same directory that is renamed over
// the output only once it is complete, so a failure never leaves a partial
// file. The format comes from the extension. Throws RenderError.
void WriteImage(const host::HostImage& image, const std::string& path);

}  // namespace vox::cli
