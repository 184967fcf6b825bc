// OpenFX pixels and the effect's: channel order RGBA against ARGB, and 16-bit
// range 0..65535 against 0..32768; float is 1.0 full on both sides. Narrowing a widened value gives
// it back exactly, so the effect sees the values a 16-bit host would give it.
#pragma once

#include <cstdint>

#include "host_api/effect_api.h"

namespace vox::ofx {

struct OfxRgba8 {
  std::uint8_t r, g, b, a;
};
struct OfxRgba16 {
  std::uint16_t r, g, b, a;
};
struct OfxRgbaFloat {
  float r, g, b, a;
};

// round(v * 32768 / 65535), in integers.
constexpr A_u_short Narrow16(std::uint16_t v) {
  return static_cast<A_u_short>((static_cast<std::uint32_t>(v) * 65536u + 65535u) / 131070u);
}
// round(v * 65535 / 32768), above full held at full.
constexpr std::uint16_t Widen16(A_u_short v) {
  const std::uint32_t held = v > 32768 ? 32768u : v;
  return static_cast<std::uint16_t>((held * 131070u + 32768u) / 65536u);
}

// One depth's pixels on both sides and the conversions between them.
struct BytePixels {
  using Ofx = OfxRgba8;
  using Effect = PF_Pixel;
  static constexpr PF_WorldFlags kFlags = 0;
  static constexpr Effect ToEffect(Ofx p) { return {p.a, p.r, p.g, p.b}; }
  static constexpr Ofx ToOfx(Effect p) { return {p.red, p.green, p.blue, p.alpha}; }
};

struct ShortPixels {
  using Ofx = OfxRgba16;
  using Effect = PF_Pixel16;
  static constexpr PF_WorldFlags kFlags = PF_WorldFlag_DEEP;
  static constexpr Effect ToEffect(Ofx p) {
    return {Narrow16(p.a), Narrow16(p.r), Narrow16(p.g), Narrow16(p.b)};
  }
  static constexpr Ofx ToOfx(Effect p) {
    return {Widen16(p.red), Widen16(p.green), Widen16(p.blue), Widen16(p.alpha)};
  }
};

// Float channels pass as they are, beyond 0..1 too.
struct FloatPixels {
  using Ofx = OfxRgbaFloat;
  using Effect = PF_PixelFloat;
  static constexpr PF_WorldFlags kFlags = PF_WorldFlag_FLOAT;
  static constexpr Effect ToEffect(Ofx p) { return {p.a, p.r, p.g, p.b}; }
  static constexpr Ofx ToOfx(Effect p) { return {p.red, p.green, p.blue, p.alpha}; }
};

}  // namespace vox::ofx
