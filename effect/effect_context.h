// The per-command context: the host's records of one call and the suites it
// acquires, released when the command ends on every path.
#pragma once

#include "host_api/effect_api.h"
#include "effect/suite_cache.h"

namespace vox {

struct EffectContext {
  // Raises 516 when the host gave no basic suite; nothing is acquired then.
  EffectContext(PF_InData* in, PF_OutData* out, PF_ParamDef** param_list, PF_LayerDef* out_world)
      : suites(in->pica_basicP),
        in_data(in),
        out_data(out),
        params(param_list),
        output(out_world),
        high_quality(in->quality == PF_Quality_HI) {}
  ~EffectContext() { suites.ReleaseAll(); }
  EffectContext(const EffectContext&) = delete;
  EffectContext& operator=(const EffectContext&) = delete;

  // The cache is built first: it is the only member whose construction can fail.
  SuiteCache suites;
  PF_InData* in_data;
  PF_OutData* out_data;
  PF_ParamDef** params;  // index 0 = the effect's input layer
  PF_LayerDef* output;   // render only, otherwise null
  bool high_quality;
};

}  // namespace vox
