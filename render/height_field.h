// The height field: one 32-bit float per pixel of an 8-bit host image, the
// chosen channel of the height source scaled to 0..1 minus the cut-away level.
// A negative height means no surface; exactly 0 is surface.
//
// Float sources: channels are used as they are, above 1 and below 0 too, and
// combined in float with the same weights. For a channel c / 32768 every
// weighted product and sum is exact, and the float scales are the 16-bit ones
// times 32768, so such a pixel gives the 16-bit height bit for bit. NaN reads
// as 0 and magnitudes beyond kHeldChannel (infinities) as kHeldChannel, so
// every height stays finite through the smoothing and the normal.
#pragma once

#include <bit>
#include <cstdint>

#include "host_api/effect_api.h"

namespace vox {

// Exact float bits. The 8-bit luminance and brightness scales sit one unit in
// the last place above the nearest float, so white reaches 1.0000001.
inline constexpr float kChannelScale16 = std::bit_cast<float>(0x38000000u);     // 1/32768
inline constexpr float kLuminanceScale16 = std::bit_cast<float>(0x33AA392Fu);   // 1/(385*32768)
inline constexpr float kBrightnessScale16 = std::bit_cast<float>(0x372AAAABu);  // 1/(3*32768)
inline constexpr float kChannelScale8 = std::bit_cast<float>(0x3B808081u);      // 1/255
inline constexpr float kLuminanceScale8 = std::bit_cast<float>(0x372AE414u);    // 1/(385*255)
inline constexpr float kBrightnessScale8 = std::bit_cast<float>(0x3AAB5602u);   // 1/765
inline constexpr float kChannelScaleFloat = 1.0f;
inline constexpr float kLuminanceScaleFloat = kLuminanceScale16 * 32768.0f;    // 1/385
inline constexpr float kBrightnessScaleFloat = kBrightnessScale16 * 32768.0f;  // 1/3
inline constexpr float kHeldChannel = 1048576.0f;

// The Property choice's channel value, for integer pixels an exact integer in
// float: red, green, blue, alpha, 117 r + 204 g + 64 b, or r + g + b. A value
// outside 1..6 reads as the popup's default, brightness.
float ChannelValue16(const PF_Pixel16& pixel, A_long property);
float ChannelValue8(const PF_Pixel& pixel, A_long property);
float ChannelValueFloat(const PF_PixelFloat& pixel, A_long property);
float ChannelScale16(A_long property);
float ChannelScale8(A_long property);
float ChannelScaleFloat(A_long property);

// Cut Away (16.16 percent) as the level subtracted from every height: formed in
// double and rounded to float once.
float CutBias(PF_Fixed cut_away);

// Writes source.width x source.height floats into the field, row by row; the
// field must be at least that large. Each height is a float multiply rounded to
// float, then a float subtract.
void FillHeightField16(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                       float cut_bias);
void FillHeightField8(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                      float cut_bias);
void FillHeightFieldFloat(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                          float cut_bias);
// The same rows spread over a pool already running with `workers` workers;
// the same bits.
void FillHeightField16OnPool(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                             float cut_bias, std::int32_t workers);
void FillHeightField8OnPool(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                            float cut_bias, std::int32_t workers);
void FillHeightFieldFloatOnPool(const PF_EffectWorld& source, PF_EffectWorld& field,
                                A_long property, float cut_bias, std::int32_t workers);

}  // namespace vox
