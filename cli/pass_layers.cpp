/*
 * Builds the empty layer buffer for the requested passes and then finds each pass in it by the
 * name of its first channel, so the two functions share only the names and their order.
 */
#include "cli/pass_layers.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>

namespace vox::cli {
namespace {

// The offset of a pass's first channel among the layers; -1 without it.
int OffsetOf(const io::FloatLayers& layers, const char* first) {
  const auto found = std::find(layers.names.begin(), layers.names.end(), first);
  return found == layers.names.end() ? -1 : static_cast<int>(found - layers.names.begin());
}

}  // namespace

io::FloatLayers PassLayers(const RequestedPasses& passes, A_long width, A_long height) {
  io::FloatLayers layers;
  layers.without_colour = passes.only;
  const auto take = [&](bool asked, std::initializer_list<const char*> names) {
    if (!asked) return;
    for (const char* name : names) layers.names.emplace_back(name);
  };
  take(passes.normals, {"N.X", "N.Y", "N.Z"});
  take(passes.st_map, {"ST.X", "ST.Y"});
  take(passes.height, {"height.H"});
  // The names must be complete first, as each adds one value per pixel: normals and height on a 10
  // x 10 frame give 4 names and 400 values.
  layers.values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                       layers.names.size());
  return layers;
}

PassChannels ChannelsOf(io::FloatLayers& layers) {
  PassChannels channels;
  // This borrows the layers' buffer, so it dangles once values is resized or destroyed.
  channels.data = layers.values.data();
  channels.channels = static_cast<int>(layers.names.size());
  channels.normals = OffsetOf(layers, "N.X");
  channels.st_map = OffsetOf(layers, "ST.X");
  channels.height = OffsetOf(layers, "height.H");
  return channels;
}

}  // namespace vox::cli
