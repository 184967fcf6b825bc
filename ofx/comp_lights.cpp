// The AEGP layer, light and stream suites over a composition of lights.
#include "ofx/comp_lights.h"

#include "adapter/light_streams.h"

namespace vox::ofx {
namespace {

// Answers layer, light and stream queries from a fixed list of lights, using plain pointers as
// handles: a layer handle is a Slot and a composition handle is the CompLights that owns it. A
// query goes from the handle to its slot, from there to the owner, and on to the light at the
// slot's index. Slot 0 has no light behind it, so each query settles what to answer for the
// effect's own layer.
CompLights::Slot* SlotOf(AEGP_LayerH layer) {
  return reinterpret_cast<CompLights::Slot*>(layer);
}

PF_Err GetLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
  if (layer == nullptr || comp == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *comp = reinterpret_cast<AEGP_CompH>(SlotOf(layer)->owner);
  return PF_Err_NONE;
}

PF_Err GetCompNumLayers(AEGP_CompH comp, A_long* num_layers) {
  if (comp == nullptr || num_layers == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *num_layers = reinterpret_cast<CompLights*>(comp)->num_layers();
  return PF_Err_NONE;
}

PF_Err GetCompLayerByIndex(AEGP_CompH comp, A_long index, AEGP_LayerH* layer) {
  if (comp == nullptr || layer == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  auto* lights = reinterpret_cast<CompLights*>(comp);
  // With two lights the valid indices are 0, 1 and 2, as num_layers counts the effect's layer too.
  if (index < 0 || index >= lights->num_layers()) return PF_Err_BAD_CALLBACK_PARAM;
  *layer = reinterpret_cast<AEGP_LayerH>(&lights->slot(index));
  return PF_Err_NONE;
}

// Null means the effect's own layer, not an error; callers must test for it before reading a
// field.
const CompLight* LightOf(AEGP_LayerH layer) {
  const CompLights::Slot* slot = SlotOf(layer);
  return slot->owner->light(slot->index);
}

PF_Err IsVideoActive(AEGP_LayerH layer, AEGP_LTimeMode, const A_Time*, A_Boolean* is_active) {
  if (layer == nullptr || is_active == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // The effect's own layer has no active flag and counts as active.
  const CompLight* light = LightOf(layer);
  *is_active = light == nullptr || light->active ? 1 : 0;
  return PF_Err_NONE;
}

PF_Err GetLayerObjectType(AEGP_LayerH layer, AEGP_ObjectType* object_type) {
  if (layer == nullptr || object_type == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *object_type = LightOf(layer) != nullptr ? AEGP_ObjectType_LIGHT : AEGP_ObjectType_AV;
  return PF_Err_NONE;
}

PF_Err GetLayerToWorldXformFromView(AEGP_LayerH layer, const A_Time*, const A_Time*,
                                    A_Matrix4* transform) {
  if (layer == nullptr || transform == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // The effect's own layer sits at the world's origin, so it gets the identity matrix.
  const CompLight* light = LightOf(layer);
  *transform = light != nullptr
                   ? light->to_world
                   : A_Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  return PF_Err_NONE;
}

PF_Err GetLightType(AEGP_LayerH layer, AEGP_LightType* light_type) {
  if (layer == nullptr || light_type == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const CompLight* light = LightOf(layer);
  *light_type = light != nullptr ? light->type : AEGP_LightType_NONE;
  return PF_Err_NONE;
}

PF_Err GetLayerStreamValue(AEGP_LayerH layer, AEGP_LayerStream stream, AEGP_LTimeMode,
                           const A_Time*, A_Boolean, AEGP_StreamVal2* value,
                           AEGP_StreamType* type) {
  if (layer == nullptr || value == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const CompLight* light = LightOf(layer);
  // The effect's own layer has no light streams, so asking it for one is an error, unlike the
  // other queries, which have a neutral answer.
  if (light == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return adapter::AnswerLightStream(*light, stream, value, type);
}

// The entries are matched by position, so their order must follow the suite's declaration.
constexpr AEGP_LayerSuite5 kLayerSuite{&GetLayerParentComp,  &GetCompNumLayers,
                                       &GetCompLayerByIndex, &IsVideoActive,
                                       &GetLayerObjectType,  &GetLayerToWorldXformFromView};
constexpr AEGP_LightSuite1 kLightSuite{&GetLightType};
constexpr AEGP_StreamSuite4 kStreamSuite{&GetLayerStreamValue};

}  // namespace

CompLights::CompLights(const std::vector<CompLight>& lights) : lights_(lights) {
  // The bound is inclusive to make one slot more than there are lights: two lights give slots 0, 1
  // and 2. Each slot stores this object's address, which is why the class cannot be copied, and a
  // deque keeps earlier slots in place as later ones are added.
  for (A_long i = 0; i <= static_cast<A_long>(lights_.size()); ++i) slots_.push_back({this, i});
}

AEGP_LayerH CompLights::EffectLayer() {
  return reinterpret_cast<AEGP_LayerH>(&slots_.front());
}

const CompLight* CompLights::light(A_long index) const {
  // Layer indices are one ahead of the list: index 1 is lights_[0]. There is no upper check here,
  // so the index must come from a slot.
  return index > 0 ? &lights_[static_cast<std::size_t>(index - 1)] : nullptr;
}

const AEGP_LayerSuite5& CompLights::LayerSuite() {
  return kLayerSuite;
}
const AEGP_LightSuite1& CompLights::LightSuite() {
  return kLightSuite;
}
const AEGP_StreamSuite4& CompLights::StreamSuite() {
  return kStreamSuite;
}

}  // namespace vox::ofx
