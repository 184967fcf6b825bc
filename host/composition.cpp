// Layers of the host's composition and the handles that name them.
#include "host/composition.h"

#include <stdexcept>

namespace vox::host {

// Builds layers and keeps them in slots whose addresses serve as the opaque layer handles. Each
// slot carries its owner and index, so a handle alone leads back to both without a search.
// Composition handles are simply the composition's own address, which is why it must stay in place
// while handles are in use.
Layer Layer::Av(std::string name) {
  Layer layer;
  layer.name = std::move(name);
  return layer;
}

Layer Layer::Light(AEGP_LightType type, A_Matrix4 to_world, double intensity, AEGP_ColorVal color) {
  Layer layer;
  layer.name = "light";
  layer.object_type = AEGP_ObjectType_LIGHT;
  layer.light_type = type;
  layer.to_world = to_world;
  layer.intensity = intensity;
  layer.color = color;
  return layer;
}

Composition::Composition(SoftwareHost& host) : host_(host) {
  // The first Add returns index 0, which matches the initial effect_layer_.
  Add(Layer::Av("effect layer"));
}

A_long Composition::Add(const Layer& layer) {
  const A_long index = num_layers();
  // Appending to a deque leaves references to existing elements valid, so handles given out
  // earlier survive; a vector could move the slots.
  layers_.push_back({this, index, layer});
  return index;
}

Layer& Composition::layer(A_long index) {
  if (index < 0 || index >= num_layers()) throw std::out_of_range("Composition::layer");
  return layers_[static_cast<std::size_t>(index)].layer;
}

const Layer& Composition::layer(A_long index) const {
  if (index < 0 || index >= num_layers()) throw std::out_of_range("Composition::layer");
  return layers_[static_cast<std::size_t>(index)].layer;
}

AEGP_LayerH Composition::Handle(A_long index) {
  // Unlike layer(), a bad index gives a null handle here instead of an exception.
  if (index < 0 || index >= num_layers()) return nullptr;
  return reinterpret_cast<AEGP_LayerH>(&layers_[static_cast<std::size_t>(index)]);
}

AEGP_CompH Composition::CompHandle() {
  return reinterpret_cast<AEGP_CompH>(this);
}

Composition* Composition::FromHandle(AEGP_CompH comp) {
  return reinterpret_cast<Composition*>(comp);
}

Composition* Composition::FromHandle(AEGP_LayerH layer, A_long* index) {
  if (layer == nullptr) return nullptr;
  const Slot* slot = reinterpret_cast<const Slot*>(layer);
  if (index != nullptr) *index = slot->index;
  return slot->owner;
}

}  // namespace vox::host
