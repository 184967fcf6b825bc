// Acquisition on first use and release in a fixed order.
#include "effect/suite_cache.h"

#include "effect/failure.h"

namespace vox {

// Fetches host function tables on demand and gives them back together at the end. Each getter
// passes its own slot, suite name and version to Acquire, which asks the host only while that slot
// is null. ReleaseAll walks the same slots with the same names and versions, so a new suite needs
// both a getter and a row there. The slots keep their pointers after the release, so no getter may
// be called once it has run.
SuiteCache::SuiteCache(SPBasicSuite* basic) : basic_(basic) {
  if (basic_ == nullptr) RaiseBadCallbackParam();
}

// The slot comes by reference so that a success is stored in the member itself. A failure raises
// before the slot is written, so it stays null: the next call asks again and ReleaseAll skips it.
const void* SuiteCache::Acquire(const void*& slot, const char* name, std::int32_t version) {
  if (slot != nullptr) return slot;
  const void* suite = nullptr;
  if (basic_->AcquireSuite(name, version, &suite) != 0 || suite == nullptr) {
    RaiseBadCallbackParam();
  }
  slot = suite;
  return slot;
}

// Slots are untyped so that one Acquire serves them all; the compiler cannot check that the cast
// fits the name and version requested.
const PF_WorldSuite1* SuiteCache::GetWorldSuite1() {
  return static_cast<const PF_WorldSuite1*>(Acquire(world_, kPFWorldSuite, kPFWorldSuiteVersion1));
}
const PF_ColorParamSuite1* SuiteCache::GetColorParamSuite1() {
  return static_cast<const PF_ColorParamSuite1*>(
      Acquire(color_param_, kPFColorParamSuite, kPFColorParamSuiteVersion1));
}
const PF_ParamUtilsSuite2* SuiteCache::GetParamUtilsSuite2() {
  return static_cast<const PF_ParamUtilsSuite2*>(
      Acquire(param_utils_, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2));
}
const AEGP_PFInterfaceSuite1* SuiteCache::GetPFInterfaceSuite1() {
  return static_cast<const AEGP_PFInterfaceSuite1*>(
      Acquire(pf_interface_, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1));
}
const AEGP_LayerSuite5* SuiteCache::GetLayerSuite5() {
  return static_cast<const AEGP_LayerSuite5*>(
      Acquire(layer_, kAEGPLayerSuite, kAEGPLayerSuiteVersion5));
}
const AEGP_LightSuite1* SuiteCache::GetLightSuite1() {
  return static_cast<const AEGP_LightSuite1*>(
      Acquire(light_, kAEGPLightSuite, kAEGPLightSuiteVersion1));
}
const AEGP_StreamSuite4* SuiteCache::GetStreamSuite4() {
  return static_cast<const AEGP_StreamSuite4*>(
      Acquire(stream_, kAEGPStreamSuite, kAEGPStreamSuiteVersion4));
}

const PF_IterateFloatSuite1* SuiteCache::GetIterateFloatSuite1() {
  return static_cast<const PF_IterateFloatSuite1*>(
      Acquire(iterate_float_, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1));
}
const PF_SamplingFloatSuite1* SuiteCache::GetSamplingFloatSuite1() {
  return static_cast<const PF_SamplingFloatSuite1*>(
      Acquire(sampling_float_, kPFSamplingFloatSuite, kPFSamplingFloatSuiteVersion1));
}

void SuiteCache::ReleaseAll() noexcept {
  struct Slot {
    const void* suite;
    const char* name;
    std::int32_t version;
  };
  // Fixed order; nothing depends on it, but hosts may observe it.
  const Slot slots[] = {
      {sampling_float_, kPFSamplingFloatSuite, kPFSamplingFloatSuiteVersion1},
      {iterate_float_, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1},
      {stream_, kAEGPStreamSuite, kAEGPStreamSuiteVersion4},
      {pf_interface_, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1},
      {param_utils_, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2},
      {light_, kAEGPLightSuite, kAEGPLightSuiteVersion1},
      {world_, kPFWorldSuite, kPFWorldSuiteVersion1},
      {layer_, kAEGPLayerSuite, kAEGPLayerSuiteVersion5},
      {color_param_, kPFColorParamSuite, kPFColorParamSuiteVersion1},
  };
  for (const Slot& slot : slots) {
    // A filled slot stands for one AcquireSuite however often its getter ran, so one ReleaseSuite
    // balances it.
    if (slot.suite != nullptr) basic_->ReleaseSuite(slot.name, slot.version);
  }
}

}  // namespace vox
