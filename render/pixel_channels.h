// How a pixel depth turns a channel into 0..1 and back, for every picture the
// render writes. Integer channels are clamped to 0..full and truncated (NaN goes
// to 0 with the non-positive values); float channels are kept whole, rounded
// once from double and never clamped.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

template <typename Channel, int kFull>
struct IntegerChannels {
  static constexpr double kToUnit = 1.0 / kFull;
  static Channel ToChannel(double value) {
    const double v = value * kFull;
    if (!(v > 0.0)) return Channel{0};
    if (v >= kFull) return static_cast<Channel>(kFull);
    return static_cast<Channel>(v);
  }
};

struct Channels16 : IntegerChannels<A_u_short, 32768> {
  using Pixel = PF_Pixel16;
};

struct Channels8 : IntegerChannels<A_u_char, 255> {
  using Pixel = PF_Pixel;
};

struct ChannelsFloat {
  using Pixel = PF_PixelFloat;
  static constexpr double kToUnit = 1.0;
  static float ToChannel(double value) { return static_cast<float>(value); }
};

}  // namespace vox
