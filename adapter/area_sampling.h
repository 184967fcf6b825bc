// Area sampling and fitted copy on images: what every host adapter gives the
// effect behind area_sample, area_sample16, the float suite's area_sample and copy.
//
// Coordinates are buffer pixels. A fixed (16.16) position x << 16 is the
// centre of pixel x; pixel i covers [i - 0.5, i + 0.5). Outside the image the
// edge pixels repeat (clamp to edge). Arithmetic is in double; integer
// channels are rounded half up at the end, float channels keep the weighted
// mean unclamped, so values beyond 0..1, NaN and infinities pass as IEEE
// arithmetic carries them.
//
// Sampling, per axis: a radius of 0 interpolates linearly between the two
// nearest pixel centres; a radius r > 0 averages the span [p - r, p + r], each
// pixel weighted by the length of its overlap with the span. Both radii 0 is
// thus a bilinear sample, both positive a box average weighted by area.
#pragma once

#include "host_api/effect_api.h"

namespace vox::adapter {

// PF_Err_BAD_CALLBACK_PARAM for an empty source, a depth mismatch or a null pointer.
PF_Err SampleArea8(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                   PF_Fixed y_radius, PF_Pixel* out);
PF_Err SampleArea16(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                    PF_Fixed y_radius, PF_Pixel16* out);
PF_Err SampleAreaFloat(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                       PF_Fixed y_radius, PF_PixelFloat* out);

// The source rectangle (whole image when null) fitted into the destination
// rectangle (whole image when null), bilinear, pixel centres aligned:
// destination centre i + 0.5 samples source position (i + 0.5) * sw / dw - 0.5.
// Same size copies exactly. Depths must match.
PF_Err CopyFitted(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_Rect* src_r,
                  const PF_Rect* dst_r);

}  // namespace vox::adapter
