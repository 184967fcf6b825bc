#include "cli/pass_layers.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vox::cli {
namespace {

struct Layer {
  const image::HostImage* image;
  int channels;  // red, green, blue in that order
};

}  // namespace

io::FloatLayers PassLayers(const ScenePasses& rendered, bool without_colour) {
  io::FloatLayers layers;
  layers.without_colour = without_colour;
  std::vector<Layer> taken;
  const auto take = [&](const std::optional<image::HostImage>& image,
                        std::initializer_list<const char*> names) {
    if (!image) return;
    for (const char* name : names) layers.names.emplace_back(name);
    taken.push_back({&*image, static_cast<int>(names.size())});
  };
  take(rendered.normals, {"N.X", "N.Y", "N.Z"});
  take(rendered.st_map, {"ST.X", "ST.Y"});
  take(rendered.height, {"height.H"});

  const A_long width = rendered.picture.width();
  const A_long height = rendered.picture.height();
  layers.values.reserve(static_cast<std::size_t>(width) * height * layers.names.size());
  for (A_long y = 0; y < height; ++y) {
    for (A_long x = 0; x < width; ++x) {
      for (const Layer& layer : taken) {
        const PF_PixelFloat& p = layer.image->AtFloat(x, y);
        const float channels[] = {p.red, p.green, p.blue};
        layers.values.insert(layers.values.end(), channels, channels + layer.channels);
      }
    }
  }
  return layers;
}

}  // namespace vox::cli
