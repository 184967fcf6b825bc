// Which channels of a file are the layer's colour and alpha, chosen by name.
//
// Colour is the channels named R, G and B, or Y alone for grey; with a layer
// name NAME, NAME.R, NAME.G, NAME.B (or NAME.Y) and NAME.A. Alpha is the
// channel the file marks as alpha or the one named A; without one the layer is
// opaque. Every other channel (depth, other layers, unnamed extras) is carried
// along and never read as colour.
#pragma once

#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

namespace vox::io {

struct ChannelLayout {
  int red = -1;  // grey files: red, green and blue are the same channel
  int green = -1;
  int blue = -1;
  int alpha = -1;           // -1: opaque
  std::string layer;        // "" or "NAME."
  std::vector<int> others;  // in the file's order

  bool grey() const { return red == green && green == blue; }
  int first() const;  // lowest colour or alpha channel
  int last() const;   // highest
};

// Throws FileError naming the file, and for files without plain colour
// channels the layers they hold and `layer_option`, the option that picks one.
ChannelLayout ChooseChannels(const OIIO::ImageSpec& header, const std::string& layer,
                             const std::string& path, const std::string& layer_option);

// Names for a message: "a, b, c".
std::string Listed(const std::vector<std::string>& names);

// The layers of a file that hold colour channels ("diffuse" for diffuse.R),
// in order.
std::vector<std::string> LayerNames(const OIIO::ImageSpec& header);

}  // namespace vox::io
