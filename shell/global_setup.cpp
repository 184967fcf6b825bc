// Global setup: version and capability flags, nothing allocated.
#include "shell/global_setup.h"

#include "shell/effect_identity.h"

namespace vox {

PF_Err HandleGlobalSetup(PF_OutData* out_data) {
  out_data->my_version = kEffectVersion;
  out_data->out_flags |= kGlobalOutFlags;
  out_data->out_flags2 |= kGlobalOutFlags2;
  return PF_Err_NONE;
}

}  // namespace vox
