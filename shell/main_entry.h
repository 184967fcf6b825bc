// The module's one exported function: the host's way into every command.
#pragma once

#include "host_api/effect_api.h"

// The build hides every symbol by default; only the entry point is marked.
#if defined(_WIN32)
#define VOX_EXPORT __declspec(dllexport)
#else
#define VOX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VOX_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                       PF_ParamDef* params[], PF_LayerDef* output, void* extra);
