// Choosing a file's colour and alpha channels by their names.
#include "io/channel_layout.h"

#include <algorithm>

#include "io/file_errors.h"
#include "text/printable.h"

namespace vox::io {
namespace {

// The match is exact, case included, and the lowest index wins when two channels share a name. The
// -1 for no match is also ChannelLayout's mark for an absent channel.
int Find(const OIIO::ImageSpec& header, const std::string& name) {
  for (int c = 0; c < header.nchannels; ++c) {
    if (header.channel_name(c) == name) return c;
  }
  return -1;
}

}  // namespace

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

int ChannelLayout::first() const {
  // An absent alpha is -1 and would win the minimum, so it is left out. The maximum in last()
  // needs no such case, as -1 never beats a channel that was found.
  return alpha >= 0 ? std::min({red, green, blue, alpha}) : std::min({red, green, blue});
}

int ChannelLayout::last() const {
  return std::max({red, green, blue, alpha});
}

std::vector<std::string> LayerNames(const OIIO::ImageSpec& header) {
  std::vector<std::string> names;
  for (int c = 0; c < header.nchannels; ++c) {
    const std::string channel = header.channel_name(c);
    // The last dot splits layer from channel, so a layer's name may hold dots itself:
    // left.diffuse.R belongs to the layer left.diffuse.
    const std::size_t dot = channel.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    // Only a layer that holds colour can be picked (forward.u, forward.v is no picture).
    const std::string suffix = channel.substr(dot + 1);
    if (suffix != "R" && suffix != "G" && suffix != "B" && suffix != "Y") continue;
    const std::string layer = channel.substr(0, dot);
    // R, G and B of one layer would otherwise list it three times.
    if (std::find(names.begin(), names.end(), layer) == names.end()) names.push_back(layer);
  }
  return names;
}

ChannelLayout ChooseChannels(const OIIO::ImageSpec& header, const std::string& layer,
                             const std::string& path, const std::string& layer_option) {
  ChannelLayout layout;
  // The dot is part of the prefix, so the layer diffuse looks up diffuse.R and no layer looks up
  // plain R.
  layout.layer = layer.empty() ? "" : layer + ".";
  layout.red = Find(header, layout.layer + "R");
  layout.green = Find(header, layout.layer + "G");
  layout.blue = Find(header, layout.layer + "B");
  // One missing colour is enough to turn to grey: a file with R, G and Y is read from Y alone, and
  // its R and G end up in others.
  if (layout.red < 0 || layout.green < 0 || layout.blue < 0) {
    const int grey = Find(header, layout.layer + "Y");
    if (grey < 0) {
      std::vector<std::string> held_colour;
      std::vector<std::string> missing;
      for (const char* name : {"R", "G", "B"}) {
        (Find(header, layout.layer + name) >= 0 ? held_colour : missing)
            .push_back(layout.layer + name);
      }
      // With R and G but neither B nor Y the message reads "it has R, G but no B channel (nor Y
      // for grey)".
      if (!held_colour.empty()) {
        throw FileError("cannot read " + path + ": it has " + Listed(held_colour) + " but no " +
                        Listed(missing) + (missing.size() > 1 ? " channels" : " channel") +
                        " (nor " + layout.layer + "Y for grey)");
      }
      const std::vector<std::string> layers = LayerNames(header);
      std::vector<std::string> channels;
      for (int c = 0; c < header.nchannels; ++c) channels.push_back(header.channel_name(c));
      const std::string held =
          layers.empty() ? "it has no layer with them either; its channels are " + Listed(channels)
                         : "its layers are " + Listed(layers);
      if (!layer.empty()) {
        throw FileError("cannot read " + path + ": there is no layer " + text::Quoted(layer) +
                        " with R, G, B or Y channels; " + held);
      }
      throw FileError("cannot read " + path + ": it has no R, G, B or Y channels; " + held +
                      (layers.empty() ? "" : "; pick one with " + layer_option + " NAME"));
    }
    layout.red = layout.green = layout.blue = grey;
  }
  // The header marks a single alpha for the whole file, so the mark counts only when no layer is
  // named. A mark on a channel already taken as colour is passed over, and the name A is tried
  // instead; if that is absent too, alpha stays -1.
  const bool marked = layer.empty() && header.alpha_channel >= 0 &&
                      header.alpha_channel != layout.red && header.alpha_channel != layout.green &&
                      header.alpha_channel != layout.blue;
  layout.alpha = marked ? header.alpha_channel : Find(header, layout.layer + "A");
  for (int c = 0; c < header.nchannels; ++c) {
    if (c != layout.red && c != layout.green && c != layout.blue && c != layout.alpha) {
      layout.others.push_back(c);
    }
  }
  return layout;
}

}  // namespace vox::io
