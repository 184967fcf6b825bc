// The AEGP suites over the host's composition, each call recorded and faultable.
#include "host/aegp_suites.h"

#include "adapter/light_streams.h"
#include "host/software_host.h"

namespace vox::host {
namespace {

// Records the call and answers the fault set for it, if any. Constant time
// per call, so that compositions of many layers cost linear time.
PF_Err Enter(SoftwareHost& host, AegpFunction function, A_long layer, A_Time time,
             AEGP_LayerStream stream = 0) {
  // The records belong to the host and are changed by what the effect sees as mere queries.
  Records& records = host.mutable_records();
  // The full log is optional, but the counter below always runs, so faults tied to a call number
  // work without it.
  if (host.faults().log_aegp_calls) records.aegp.push_back({function, layer, time, stream});
  // Counted before the comparison, so the first call is number 1 and 0 is free to mean every call.
  const long long nth = ++records.aegp_calls[static_cast<std::size_t>(function)];
  // The first match in the list wins. With one fault at call 2 and a later one at call 0, the
  // second call gets the status of the first entry and all other calls that of the second.
  for (const AegpFault& fault : host.faults().aegp) {
    if (fault.function == function && (fault.at_call == 0 || fault.at_call == nth)) {
      return fault.status;
    }
  }
  return PF_Err_NONE;
}

// Only for the record: a missing time is logged as {0, 0} and isn't refused.
A_Time TimeOf(const A_Time* time) {
  return time ? *time : A_Time{0, 0};
}

// The layer behind a handle, after recording the call; null with *err set when
// the handle is unknown or the call is made to fail.
Layer* Resolve(AEGP_LayerH handle, AegpFunction function, A_Time time, PF_Err* err,
               AEGP_LayerStream stream = 0) {
  A_long index = -1;
  Composition* comp = Composition::FromHandle(handle, &index);
  // An unknown handle leads to no host, so this refusal is neither logged nor counted.
  if (comp == nullptr) {
    *err = PF_Err_BAD_CALLBACK_PARAM;
    return nullptr;
  }
  *err = Enter(comp->host(), function, index, time, stream);
  // Points into the composition, which stays the owner. Callers test for null and pass *err on, so
  // a fault leaves their results unwritten.
  return *err == PF_Err_NONE ? &comp->layer(index) : nullptr;
}

PF_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layer) {
  // Has to come before FromRef, which needs a reference to work on. Calls turned away here aren't
  // counted, so they don't shift the call number a fault waits for.
  if (effect_ref == nullptr || layer == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  *layer = nullptr;
  // -1 stands for the layer because none has been named by the caller.
  const PF_Err err = Enter(host, AegpFunction::kGetEffectLayer, -1, {0, 0});
  if (err != PF_Err_NONE) return err;
  // With the fault set, the call reports success and leaves the handle null.
  if (!host.faults().no_effect_layer) {
    *layer = host.composition().Handle(host.composition().effect_layer());
  }
  return PF_Err_NONE;
}

PF_Err ConvertEffectToCompTime(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale,
                               A_Time* comp_time) {
  if (effect_ref == nullptr || comp_time == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  // Records the time as the caller gave it, before the offset is applied.
  const PF_Err err =
      Enter(host, AegpFunction::kConvertEffectToCompTime, -1, {what_time, time_scale});
  // The offset added next is in units of the caller's scale: an offset of 10 moves time by 0.4
  // seconds at scale 25 and by 0.2 at scale 50. The scale itself is handed back unchanged.
  if (err != PF_Err_NONE) return err;
  *comp_time = {what_time + host.composition().comp_time_offset, time_scale};
  return PF_Err_NONE;
}

PF_Err GetLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
  if (comp == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *comp = nullptr;
  A_long index = -1;
  Composition* owner = Composition::FromHandle(layer, &index);
  // The result is already null at this point, so a caller that ignores the status finds no stale
  // handle.
  if (owner == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const PF_Err err = Enter(owner->host(), AegpFunction::kGetLayerParentComp, index, {0, 0});
  if (err != PF_Err_NONE) return err;
  // A missing parent is a success with a null handle, not an error.
  if (!owner->host().faults().no_parent_comp) *comp = owner->CompHandle();
  return PF_Err_NONE;
}

PF_Err GetCompNumLayers(AEGP_CompH comp, A_long* num_layers) {
  Composition* owner = Composition::FromHandle(comp);
  // FromHandle runs first, but its result isn't used until both pointers have been tested.
  if (owner == nullptr || num_layers == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const PF_Err err = Enter(owner->host(), AegpFunction::kGetCompNumLayers, -1, {0, 0});
  if (err != PF_Err_NONE) return err;
  *num_layers = owner->num_layers();
  return PF_Err_NONE;
}

PF_Err GetCompLayerByIndex(AEGP_CompH comp, A_long index, AEGP_LayerH* layer) {
  Composition* owner = Composition::FromHandle(comp);
  if (owner == nullptr || layer == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *layer = nullptr;
  // Recorded before the range test, so an index out of range still appears in the log and counts
  // as a call.
  const PF_Err err = Enter(owner->host(), AegpFunction::kGetCompLayerByIndex, index, {0, 0});
  if (err != PF_Err_NONE) return err;
  // Indices run from 0, so with three layers 0 to 2 are valid and 3 is refused.
  if (index < 0 || index >= owner->num_layers()) return PF_Err_INVALID_INDEX;
  *layer = owner->Handle(index);
  return PF_Err_NONE;
}

// The time mode is ignored and the time is only recorded: a layer is active or inactive for the
// whole composition.
PF_Err IsVideoActive(AEGP_LayerH layer, AEGP_LTimeMode, const A_Time* time, A_Boolean* is_active) {
  if (is_active == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err err = PF_Err_NONE;
  const Layer* found = Resolve(layer, AegpFunction::kIsVideoActive, TimeOf(time), &err);
  if (found == nullptr) return err;
  *is_active = found->active ? 1 : 0;
  return PF_Err_NONE;
}

PF_Err GetLayerObjectType(AEGP_LayerH layer, AEGP_ObjectType* object_type) {
  if (object_type == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err err = PF_Err_NONE;
  const Layer* found = Resolve(layer, AegpFunction::kGetLayerObjectType, {0, 0}, &err);
  if (found == nullptr) return err;
  *object_type = found->object_type;
  return PF_Err_NONE;
}

PF_Err GetLayerToWorldXformFromView(AEGP_LayerH layer, const A_Time*, const A_Time* comp_time,
                                    A_Matrix4* transform) {
  if (transform == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err err = PF_Err_NONE;
  // Only the composition time is recorded; the other time is ignored. The matrix is the stored one
  // and doesn't change with time.
  const Layer* found =
      Resolve(layer, AegpFunction::kGetLayerToWorldXformFromView, TimeOf(comp_time), &err);
  if (found == nullptr) return err;
  *transform = found->to_world;
  return PF_Err_NONE;
}

PF_Err GetLightType(AEGP_LayerH layer, AEGP_LightType* light_type) {
  if (light_type == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err err = PF_Err_NONE;
  const Layer* found = Resolve(layer, AegpFunction::kGetLightType, {0, 0}, &err);
  if (found == nullptr) return err;
  // Every layer carries a light type, so without this test a camera or text layer would answer
  // with a meaningless one. The call has been recorded by then.
  if (found->object_type != AEGP_ObjectType_LIGHT) return PF_Err_BAD_CALLBACK_PARAM;
  *light_type = found->light_type;
  return PF_Err_NONE;
}

PF_Err GetLayerStreamValue(AEGP_LayerH layer, AEGP_LayerStream stream, AEGP_LTimeMode,
                           const A_Time* time, A_Boolean, AEGP_StreamVal2* value,
                           AEGP_StreamType* type) {
  if (value == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err err = PF_Err_NONE;
  // The stream goes along into the record, so the log tells an intensity query from a colour
  // query.
  const Layer* found =
      Resolve(layer, AegpFunction::kGetLayerStreamValue, TimeOf(time), &err, stream);
  if (found == nullptr) return err;
  if (found->object_type != AEGP_ObjectType_LIGHT) return PF_Err_BAD_CALLBACK_PARAM;
  // Which streams exist and how their values are laid out is decided in the adapter; this function
  // settles only the handle, the faults and the object type.
  return adapter::AnswerLightStream(*found, stream, value, type);
}

// Filled by position, so each function must stand in the slot the suite's struct gives it. The
// same holds for the three tables below.
constexpr AEGP_PFInterfaceSuite1 kPFInterface{&GetEffectLayer, &ConvertEffectToCompTime};
constexpr AEGP_LayerSuite5 kLayer{&GetLayerParentComp,  &GetCompNumLayers,
                                  &GetCompLayerByIndex, &IsVideoActive,
                                  &GetLayerObjectType,  &GetLayerToWorldXformFromView};
constexpr AEGP_LightSuite1 kLight{&GetLightType};
constexpr AEGP_StreamSuite4 kStream{&GetLayerStreamValue};

}  // namespace

// The tables are constants shared by all hosts. That works because each function finds its host
// through the reference or handle it is given.
const AEGP_PFInterfaceSuite1& PFInterfaceSuiteTable() {
  return kPFInterface;
}
const AEGP_LayerSuite5& LayerSuiteTable() {
  return kLayer;
}
const AEGP_LightSuite1& LightSuiteTable() {
  return kLight;
}
const AEGP_StreamSuite4& StreamSuiteTable() {
  return kStream;
}

}  // namespace vox::host
