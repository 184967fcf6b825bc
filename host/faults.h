// Every fault the software host can be told to inject, in one plain record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_api/suites.h"

namespace vox::host {

// Counting convention for every "_at" knob: calls are numbered from 1 in the
// order the host receives them, since the host was made or its records were
// last cleared; 0 never fires. Only the Nth call fails, later calls are
// answered normally again.

// One suite the basic suite answers abnormally.
struct SuiteFault {
  enum class Mode { kRefuse, kNullPointer };
  std::string name;
  std::int32_t version = -1;  // -1: every version of that name
  Mode mode = Mode::kRefuse;
  SPErr status = 1;  // kRefuse only; kNullPointer answers 0 with a null table
};

// The AEGP functions the composition answers, for failures by function.
enum class AegpFunction {
  kGetEffectLayer,
  kConvertEffectToCompTime,
  kGetLayerParentComp,
  kGetCompNumLayers,
  kGetCompLayerByIndex,
  kIsVideoActive,
  kGetLayerObjectType,
  kGetLayerToWorldXformFromView,
  kGetLightType,
  kGetLayerStreamValue,
};
inline constexpr std::size_t kAegpFunctionCount =
    static_cast<std::size_t>(AegpFunction::kGetLayerStreamValue) + 1;

struct AegpFault {
  AegpFunction function = AegpFunction::kGetEffectLayer;
  int at_call = 0;  // calls of this function numbered from 1; 0: every call fails
  PF_Err status = PF_Err_INTERNAL_STRUCT_DAMAGED;
};

struct Faults {
  // in_data.pica_basicP is null for every command while set.
  bool null_basic_suite = false;
  std::vector<SuiteFault> suites;

  // add_param
  int refuse_add_param_at = 0;
  PF_Err add_param_status = PF_Err_OUT_OF_MEMORY;

  // checkout_param / checkin_param; index -1 counts checkouts of every index.
  int refuse_checkout_at = 0;
  PF_ParamIndex refuse_checkout_index = -1;
  PF_Err checkout_status = PF_Err_INTERNAL_STRUCT_DAMAGED;
  int refuse_checkin_at = 0;  // the checkin still gives the parameter back
  PF_Err checkin_status = PF_Err_INTERNAL_STRUCT_DAMAGED;

  // "PF World Suite": allocations and disposals counted separately.
  int refuse_new_world_at = 0;
  PF_Err new_world_status = PF_Err_OUT_OF_MEMORY;
  bool new_world_without_pixels = false;  // success, with a record that holds no pixels
  int refuse_dispose_world_at = 0;        // the image is still freed
  PF_Err dispose_world_status = PF_Err_INTERNAL_STRUCT_DAMAGED;
  // Bytes added to every row of an allocated image after rounding 4 * width up
  // to 16; flushes out code that assumes rowbytes == 4 * width. Rounded up to 4.
  int world_row_padding = 16;

  // "PF ColorParamSuite": a non-zero status fails every call; a value replaces
  // the conversion of u.cd.value.
  PF_Err color_param_status = PF_Err_NONE;
  std::optional<PF_PixelFloat> color_param_value;

  // "PF Param Utils Suite"; index -1 fails calls for every index.
  PF_Err update_param_ui_status = PF_Err_NONE;
  PF_ParamIndex update_param_ui_fail_index = -1;

  // progress: reports numbered over the effect's own calls and the iteration's
  // row reports together; an interrupted iteration answers this status.
  int interrupt_progress_at = 0;
  PF_Err progress_status = PF_Interrupt_CANCEL;

  // iterate / iterate16 answer this status at once, visiting no pixel.
  PF_Err iterate_status = PF_Err_NONE;
  // Threads of the host's row work (the iteration, writing new worlds); 0 uses every core.
  int iterate_threads = 0;

  // area_sample and area_sample16 share one count; the failing call writes no pixel.
  // Calls are counted only while this is armed or count_area_samples is set: a
  // shared counter on every sample would serialise the iteration's threads.
  long long fail_area_sample_at = 0;
  bool count_area_samples = false;
  PF_Err area_sample_status = PF_Err_INTERNAL_STRUCT_DAMAGED;

  // copy: every call fails and writes nothing while non-zero.
  PF_Err copy_status = PF_Err_NONE;

  // AEGP suites. The call log is off unless a test reads it: a composition
  // of many lights would otherwise keep every call of every frame; the counts
  // stay.
  std::vector<AegpFault> aegp;
  bool log_aegp_calls = false;
  bool no_effect_layer = false;  // AEGP_GetEffectLayer answers success with null
  bool no_parent_comp = false;   // AEGP_GetLayerParentComp answers success with null
};

}  // namespace vox::host
