// Parameter interface updates, recorded for tests to read.
#include "host/param_utils_suite.h"

#include "host/software_host.h"

namespace vox::host {
namespace {

// Records each parameter interface update with a copy of the descriptor, then answers it with an
// error for a bad index, an injected status or success. Recording comes before the index check, so
// out-of-range updates are logged too.
PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* param) {
  if (effect_ref == nullptr || param == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  host.mutable_records().ui_updates.push_back({index, *param});
  if (index < 0 || index >= host.num_params()) return PF_Err_INVALID_INDEX;
  const Faults& faults = host.faults();
  // A real index of -1 was rejected above, so the wildcard cannot be confused with one.
  if (faults.update_param_ui_fail_index == -1 || faults.update_param_ui_fail_index == index) {
    return faults.update_param_ui_status;
  }
  return PF_Err_NONE;
}

constexpr PF_ParamUtilsSuite2 kTable{&UpdateParamUI};

}  // namespace

const PF_ParamUtilsSuite2& ParamUtilsSuiteTable() {
  return kTable;
}

}  // namespace vox::host
