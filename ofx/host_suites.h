// The host's suites the plug-in works through, fetched once when it is loaded.
#pragma once

#include "ofx_api/ofx_image_effect.h"
#include "ofx_api/ofx_memory.h"
#include "ofx_api/ofx_message.h"
#include "ofx_api/ofx_multithread.h"
#include "ofx_api/ofx_param.h"
#include "ofx_api/ofx_property.h"

namespace vox::ofx {

struct HostSuites {
  const OfxPropertySuiteV1* property = nullptr;
  const OfxImageEffectSuiteV1* effect = nullptr;
  const OfxParameterSuiteV1* param = nullptr;
  const OfxMemorySuiteV1* memory = nullptr;
  const OfxMultiThreadSuiteV1* threads = nullptr;
  const OfxMessageSuiteV1* message = nullptr;
};

// Every suite or none: false (and all null) when the host lacks one.
bool FetchSuites(const OfxHost& host, HostSuites& suites);

}  // namespace vox::ofx
