// Image files through OpenImageIO, read into host images.
//
// Reading decodes in strips straight into the render's pixel type (see
// pixel_convert.h for the value conventions), reducing for a preview as it
// goes, so that no copy of the whole image in another type exists. Channels
// are chosen by name (channel_layout.h). The file's header travels with the
// pixels (image_file.h) so that an output can keep what the input held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "io/image_file.h"

namespace vox::io {

// Opens a file and reads its header; Read decodes it. Throws FileError
// naming the file and the cause.
class ImageReader {
 public:
  ImageReader(const std::string& path, const ReadOptions& options);
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  image::Depth depth() const { return depth_; }
  const OIIO::ImageSpec& header() const;
  // The bytes the decoded layer takes (pixels and carried channels).
  std::uint64_t bytes() const;

  ImageFile Read();
  // The file as Read gives it, without its pixels and other channels: what
  // an output written like it needs to know of it.
  ImageFile WithoutPixels() const;

 private:
  std::string path_;
  ReadOptions options_;
  std::unique_ptr<OIIO::ImageInput> input_;
  image::Depth depth_ = image::Depth::k8;
  std::vector<std::string> parts_;
  int part_ = 0;
  ChannelLayout layout_;
};

// The guards of every read, throwing FileError: before a decoder opens
// `path` (a regular file, whose OpenEXR headers claim no more than it holds
// nor a frame beyond the largest), and before it decodes the part `input` is at.
void CheckBeforeOpening(const std::string& path);
void CheckBeforeDecoding(const OIIO::ImageInput& input, const std::string& path);

// Reads a whole file at its own depth, unreduced.
ImageFile ReadImage(const std::string& path, const ReadOptions& options = {});

}  // namespace vox::io
