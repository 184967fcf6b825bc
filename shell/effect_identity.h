// What the effect says of itself, shared by global setup, the about text and the
// registration resource so that the places cannot drift apart.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

inline constexpr A_u_long kMajorVersion = 1;
inline constexpr A_u_long kMinorVersion = 7;
inline constexpr A_u_long kEffectVersion =
    PF_VERSION(kMajorVersion, kMinorVersion, 0, PF_Stage_RELEASE, 0);  // 755200
inline constexpr PF_OutFlags kGlobalOutFlags =
    PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
inline constexpr PF_OutFlags2 kGlobalOutFlags2 =
    PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS | PF_OutFlag2_I_USE_3D_LIGHTS;

inline constexpr char kDisplayName[] = "QZ Voxamere";  // ASCII, so identical in GBK
inline constexpr char kMatchName[] = "QZ Voxamere";
inline constexpr char kCategory[] = "$$$/AE/Effect/Category/Distort=Distort";
inline constexpr char kEntryName[] = "MainEntry";

static_assert(kEffectVersion == 755200);
static_assert(kGlobalOutFlags == 0x6000000);
static_assert(kGlobalOutFlags2 == 5);

}  // namespace vox
