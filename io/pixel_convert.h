// One row of pixels between a file's channel values and the host's pixels.
//
// Host pixels hold premultiplied colour; 8-bit channels run 0..255, 16-bit
// ones 0..32768 (the host's full intensity). A file channel with full value F
// (255 or 65535 for integers, 1 for floats) holding v becomes the host value
// round(v / F * full), halves up, clamped to 0..full; the way back is the same
// formula with the two fulls swapped. Float host channels (1.0 full) take
// v / F as it is, neither rounded nor clamped, colour and alpha alike, and give
// it back so; only an integer file rounds and clamps them. Straight-alpha files
// are premultiplied on the way in and divided by alpha on the way out.
//
// Everything here is a template over the host pixel type, so another pixel
// type needs only its own HostPixel entry.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "image/host_image.h"

namespace vox::io {

template <typename Pixel>
struct HostPixel;

template <>
struct HostPixel<PF_Pixel> {
  using Channel = A_u_char;
  static constexpr double kFull = 255.0;
};

template <>
struct HostPixel<PF_Pixel16> {
  using Channel = A_u_short;
  static constexpr double kFull = 32768.0;
};

template <>
struct HostPixel<PF_PixelFloat> {
  using Channel = float;
  static constexpr double kFull = 1.0;
};

template <typename Pixel>
inline constexpr bool kFloatPixel = std::is_same_v<Pixel, PF_PixelFloat>;

// Nearest, halves up, clamped to 0..full; NaN, which has no nearest, is 0.
inline double Quantize(double fraction, double full) {
  if (!(fraction > 0.0)) return 0.0;
  return std::floor(std::min(fraction, 1.0) * full + 0.5);
}

// Where a pixel's colour and alpha sit among the channels of a file's row.
struct RowLayout {
  int stride = 0;  // channels per pixel in the row
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = -1;  // -1: opaque
  double full = 1.0;
  bool straight = false;
};

template <typename Pixel>
const Pixel* HostRow(const image::HostImage& image, A_long y) {
  if constexpr (kFloatPixel<Pixel>) {
    return &image.AtFloat(0, y);
  } else if constexpr (std::is_same_v<Pixel, PF_Pixel16>) {
    return &image.At16(0, y);
  } else {
    return &image.At8(0, y);
  }
}

template <typename Pixel>
Pixel* HostRow(image::HostImage& image, A_long y) {
  return const_cast<Pixel*>(HostRow<Pixel>(std::as_const(image), y));
}

// Calls body.template operator()<Pixel>() for the image's pixel type.
template <typename Body>
decltype(auto) WithPixelType(image::Depth depth, Body&& body) {
  switch (depth) {
    case image::Depth::k8:
      return body.template operator()<PF_Pixel>();
    case image::Depth::k16:
      return body.template operator()<PF_Pixel16>();
    case image::Depth::kFloat:
      return body.template operator()<PF_PixelFloat>();
  }
  throw std::logic_error("image files: no conversion for this pixel type");
}

// File values of type T (as the file holds them, in float precision) to host
// pixels, by the formulas themselves.
template <typename Pixel, typename T>
void RowToHostByFormula(const T* row, A_long width, const RowLayout& layout, Pixel* out) {
  using Channel = typename HostPixel<Pixel>::Channel;
  constexpr double kFull = HostPixel<Pixel>::kFull;
  const float opaque = static_cast<float>(layout.full);
  for (A_long x = 0; x < width; ++x, row += layout.stride) {
    const float a = layout.alpha >= 0 ? static_cast<float>(row[layout.alpha]) : opaque;
    if constexpr (kFloatPixel<Pixel>) {
      const double alpha = static_cast<double>(a) / layout.full;
      const double gain = (layout.straight ? alpha : 1.0) / layout.full;
      const auto colour = [&](int c) {
        return static_cast<float>(static_cast<double>(static_cast<float>(row[c])) * gain);
      };
      out[x] = {static_cast<float>(alpha), colour(layout.red), colour(layout.green),
                colour(layout.blue)};
      continue;
    }
    const double alpha = std::clamp(static_cast<double>(a) / layout.full, 0.0, 1.0);
    const double gain = (layout.straight ? alpha : 1.0) / layout.full;
    const auto colour = [&](int c) {
      return static_cast<Channel>(
          Quantize(static_cast<double>(static_cast<float>(row[c])) * gain, kFull));
    };
    out[x] = {static_cast<Channel>(Quantize(alpha, kFull)), colour(layout.red),
              colour(layout.green), colour(layout.blue)};
  }
}

// Host pixels to file values of type T, colour then alpha, at `pixel_bytes`
// apart, by the formulas themselves; `full` is the file's full value (1 for
// floats, which are not rounded).
template <typename T, typename Pixel>
void HostToRowByFormula(const Pixel* in, A_long width, bool with_alpha, bool straight, double full,
                        std::byte* out, std::size_t pixel_bytes) {
  constexpr double kFull = HostPixel<Pixel>::kFull;
  const auto file_value = [full](double fraction) {
    return static_cast<T>(static_cast<float>(full == 1.0 ? fraction : Quantize(fraction, full)));
  };
  for (A_long x = 0; x < width; ++x, out += pixel_bytes) {
    const Pixel& p = in[x];
    const auto unit = [](auto channel) { return static_cast<double>(channel) / kFull; };
    const double alpha = unit(p.alpha);
    const double colour[3] = {unit(p.red), unit(p.green), unit(p.blue)};
    T values[4];
    for (int c = 0; c < 3; ++c) {
      double value = colour[c];
      // Integer colour never passes its alpha; float colour keeps what it holds.
      if (straight && kFloatPixel<Pixel>) {
        value = alpha > 0 ? value / alpha : 0.0;
      } else if (straight) {
        value = alpha > 0 ? std::min(1.0, value / alpha) : 0.0;
      }
      values[c] = file_value(value);
    }
    values[3] = file_value(alpha);
    std::memcpy(out, values, sizeof(T) * (with_alpha ? 4 : 3));
  }
}

// 8-bit files and 8-bit host pixels: every value depends on one channel and
// the alpha alone, so the formulas are tabulated once, through themselves.
struct ByteTables {
  A_u_char in[2][256][256];   // [straight][alpha][file value]: host colour
  A_u_char out[2][256][256];  // [straight][alpha][host value]: file colour
  A_u_char in_alpha[256];
  A_u_char out_alpha[256];
};

inline const ByteTables& ByteConversion() {
  static const ByteTables tables = [] {
    ByteTables t{};
    for (int straight = 0; straight < 2; ++straight) {
      RowLayout layout{4, 0, 1, 2, 3, 255.0, straight != 0};
      for (int a = 0; a < 256; ++a) {
        for (int v = 0; v < 256; ++v) {
          const float file[4] = {static_cast<float>(v), 0, 0, static_cast<float>(a)};
          PF_Pixel host{};
          RowToHostByFormula(file, 1, layout, &host);
          t.in[straight][a][v] = host.red;
          t.in_alpha[a] = host.alpha;
          const PF_Pixel pixel{static_cast<A_u_char>(a), static_cast<A_u_char>(v), 0, 0};
          std::uint16_t values[4];
          HostToRowByFormula<std::uint16_t>(&pixel, 1, true, straight != 0, 255.0,
                                            reinterpret_cast<std::byte*>(values), sizeof values);
          t.out[straight][a][v] = static_cast<A_u_char>(values[0]);
          t.out_alpha[a] = static_cast<A_u_char>(values[3]);
        }
      }
    }
    return t;
  }();
  return tables;
}

template <typename Pixel, typename T>
void RowToHost(const T* row, A_long width, const RowLayout& layout, Pixel* out) {
  if constexpr (std::is_same_v<Pixel, PF_Pixel> && std::is_same_v<T, std::uint8_t>) {
    if (layout.full == 255.0) {
      const ByteTables& tables = ByteConversion();
      for (A_long x = 0; x < width; ++x, row += layout.stride) {
        const int a = layout.alpha >= 0 ? row[layout.alpha] : 255;
        const A_u_char* colour = tables.in[layout.straight ? 1 : 0][a];
        out[x] = {tables.in_alpha[a], colour[row[layout.red]], colour[row[layout.green]],
                  colour[row[layout.blue]]};
      }
      return;
    }
  }
  RowToHostByFormula(row, width, layout, out);
}

template <typename T, typename Pixel>
void HostToRow(const Pixel* in, A_long width, bool with_alpha, bool straight, double full,
               std::byte* out, std::size_t pixel_bytes) {
  if constexpr (std::is_same_v<Pixel, PF_Pixel> && std::is_same_v<T, std::uint8_t>) {
    if (full == 255.0) {
      const ByteTables& tables = ByteConversion();
      const std::size_t channels = with_alpha ? 4 : 3;
      for (A_long x = 0; x < width; ++x, out += pixel_bytes) {
        const PF_Pixel& p = in[x];
        const A_u_char* colour = tables.out[straight ? 1 : 0][p.alpha];
        const A_u_char values[4] = {colour[p.red], colour[p.green], colour[p.blue],
                                    tables.out_alpha[p.alpha]};
        std::memcpy(out, values, channels);
      }
      return;
    }
  }
  HostToRowByFormula<T>(in, width, with_alpha, straight, full, out, pixel_bytes);
}

}  // namespace vox::io
