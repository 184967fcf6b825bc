// Host suites acquired by name and version on first use within one command and
// released together when the command ends.
#pragma once

#include "host_api/suites.h"

namespace vox {

class SuiteCache {
 public:
  // Raises 516 when the host gave no basic suite.
  explicit SuiteCache(SPBasicSuite* basic);
  SuiteCache(const SuiteCache&) = delete;
  SuiteCache& operator=(const SuiteCache&) = delete;

  // Each getter returns a non-null table or raises 516.
  const PF_WorldSuite1* GetWorldSuite1();
  const PF_ColorParamSuite1* GetColorParamSuite1();
  const PF_ParamUtilsSuite2* GetParamUtilsSuite2();
  const AEGP_PFInterfaceSuite1* GetPFInterfaceSuite1();
  const AEGP_LayerSuite5* GetLayerSuite5();
  const AEGP_LightSuite1* GetLightSuite1();
  const AEGP_StreamSuite4* GetStreamSuite4();
  const PF_IterateFloatSuite1* GetIterateFloatSuite1();
  const PF_SamplingFloatSuite1* GetSamplingFloatSuite1();

  // Releases every acquired suite once; called once, by the owning context.
  void ReleaseAll() noexcept;

 private:
  const void* Acquire(const void*& slot, const char* name, std::int32_t version);

  SPBasicSuite* basic_;
  const void* world_ = nullptr;
  const void* color_param_ = nullptr;
  const void* param_utils_ = nullptr;
  const void* pf_interface_ = nullptr;
  const void* layer_ = nullptr;
  const void* light_ = nullptr;
  const void* stream_ = nullptr;
  const void* iterate_float_ = nullptr;
  const void* sampling_float_ = nullptr;
};

}  // namespace vox
