// The about command: product, name, version, platform and description, as GBK
// text in the host's message field.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

inline constexpr char kProductLine[] = "Orvenna 1.7.4";
inline constexpr char kPlatformLabel[] = "Wintel x64";
// "根据所选择图层在定义的液态面上扭曲图像。" in GBK.
inline constexpr char kDescription[] =
    "\xb8\xf9\xbe\xdd\xcb\xf9\xd1\xa1\xd4\xf1\xcd\xbc\xb2\xe3\xd4\xda\xb6\xa8\xd2\xe5"
    "\xb5\xc4\xd2\xba\xcc\xac\xc3\xe6\xc9\xcf\xc5\xa4\xc7\xfa\xcd\xbc\xcf\xf1\xa1\xa3";

// Appends whatever return_msg already held; the result is cut to at most 255
// bytes at a whole GBK character.
PF_Err HandleAbout(PF_InData* in_data, PF_OutData* out_data);

}  // namespace vox
