// Area sampling and fitted copy over host images: the double formula, summed in
// integers wherever that is exact.
#include "adapter/area_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "image/pixel_depth.h"

namespace vox::adapter {
namespace {

struct Tap {
  A_long index;
  double weight;
};

template <typename Pixel>
const Pixel& PixelAt(const PF_EffectWorld& world, A_long x, A_long y) {
  const auto* row = static_cast<const std::byte*>(world.data) +
                    static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(world.rowbytes);
  return reinterpret_cast<const Pixel*>(row)[x];
}

template <typename Pixel>
Pixel& PixelAt(PF_EffectWorld& world, A_long x, A_long y) {
  auto* row = static_cast<std::byte*>(world.data) +
              static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(world.rowbytes);
  return reinterpret_cast<Pixel*>(row)[x];
}

// The one or two taps of a linear interpolation at p along an axis of n
// pixels starting at `first`, indices clamped into [first, first + n); returns
// how many.
A_long LinearTaps(double p, A_long first, A_long n, Tap* taps) {
  const A_long last = first + n - 1;
  const auto clamp = [&](double i) {
    return static_cast<A_long>(
        std::clamp(i, static_cast<double>(first), static_cast<double>(last)));
  };
  const double base = std::floor(p);
  const double f = p - base;
  taps[0] = {clamp(base), 1.0 - f};
  if (!(f > 0.0)) return 1;
  taps[1] = {clamp(base + 1.0), f};
  return 2;
}

// Integer channels round half up into their range; float channels keep the mean.
template <typename Channel>
Channel StoredChannel(double mean) {
  if constexpr (std::is_floating_point_v<Channel>) {
    return static_cast<Channel>(mean);
  } else {
    constexpr double kMax = std::numeric_limits<Channel>::max();
    return static_cast<Channel>(std::clamp(std::floor(mean + 0.5), 0.0, kMax));
  }
}

// The weighted mean over the product of the two axes' taps, rows outer.
template <typename Pixel>
Pixel WeightedMean(const PF_EffectWorld& src, const Tap* xs, const Tap* xs_end, const Tap* ys,
                   const Tap* ys_end) {
  double a = 0, r = 0, g = 0, b = 0, total = 0;
  for (const Tap* ty = ys; ty != ys_end; ++ty) {
    for (const Tap* tx = xs; tx != xs_end; ++tx) {
      const Pixel& p = PixelAt<Pixel>(src, tx->index, ty->index);
      const double w = tx->weight * ty->weight;
      a += w * static_cast<double>(p.alpha);
      r += w * static_cast<double>(p.red);
      g += w * static_cast<double>(p.green);
      b += w * static_cast<double>(p.blue);
      total += w;
    }
  }
  using Channel = decltype(Pixel{}.alpha);
  const auto out = [&](double sum) {
    return total > 0.0 ? StoredChannel<Channel>(sum / total) : Channel{0};
  };
  return Pixel{out(a), out(r), out(g), out(b)};
}

// A bilinear sample at any position, for fitting a rectangle into another.
template <typename Pixel>
Pixel Bilinear(const PF_EffectWorld& src, const PF_Rect& r, double px, double py) {
  Tap xs[2];
  Tap ys[2];
  const A_long nx = LinearTaps(px, r.left, r.right - r.left, xs);
  const A_long ny = LinearTaps(py, r.top, r.bottom - r.top, ys);
  return WeightedMean<Pixel>(src, xs, xs + nx, ys, ys + ny);
}

// A point sample at a 16.16 position, the commonest call, in straight-line code.
// Each axis weighs its two nearest pixels by 1 - f and f, f a multiple of 2^-16,
// so the four weights are multiples of 2^-32 summing to exactly 1: the division
// by their total is by 1 and is left out. Integer channels make every product
// and partial sum of the double formula exact as well, so the integer sum below
// is its value, and rounding half up is adding half and shifting. Float
// channels keep the double arithmetic in its order, rows outer, and leave out
// the taps of weight 0 as area samples do (0 times an infinity is NaN).
template <typename Pixel>
Pixel PointSample(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y) {
  constexpr A_long kOne = 1 << 16;
  const A_long fx = x & (kOne - 1);
  const A_long fy = y & (kOne - 1);
  const A_long x0 = x >> 16;  // floor: the shift is arithmetic
  const A_long y0 = y >> 16;
  const A_long i0 = std::clamp(x0, A_long{0}, src.width - 1);
  const A_long i1 = std::clamp(x0 + 1, A_long{0}, src.width - 1);
  const Pixel* row0 = &PixelAt<Pixel>(src, 0, std::clamp(y0, A_long{0}, src.height - 1));
  const Pixel* row1 = &PixelAt<Pixel>(src, 0, std::clamp(y0 + 1, A_long{0}, src.height - 1));
  const Pixel& p00 = row0[i0];
  const Pixel& p10 = row0[i1];
  const Pixel& p01 = row1[i0];
  const Pixel& p11 = row1[i1];
  if constexpr (std::is_floating_point_v<decltype(Pixel{}.alpha)>) {
    const double wx1 = fx / 65536.0;
    const double wy1 = fy / 65536.0;
    const double wx0 = 1.0 - wx1;
    const double wy0 = 1.0 - wy1;
    double a = 0, r = 0, g = 0, b = 0;
    const auto add = [&](const Pixel& p, double w) {
      a += w * static_cast<double>(p.alpha);
      r += w * static_cast<double>(p.red);
      g += w * static_cast<double>(p.green);
      b += w * static_cast<double>(p.blue);
    };
    add(p00, wx0 * wy0);
    if (fx != 0) add(p10, wx1 * wy0);
    if (fy != 0) {
      add(p01, wx0 * wy1);
      if (fx != 0) add(p11, wx1 * wy1);
    }
    return Pixel{static_cast<float>(a), static_cast<float>(r), static_cast<float>(g),
                 static_cast<float>(b)};
  } else {
    // Along the rows in units of 2^-16 (below 2^32), then between them (below 2^48).
    const auto wx0 = static_cast<std::uint32_t>(kOne - fx);
    const auto wx1 = static_cast<std::uint32_t>(fx);
    const auto wy0 = static_cast<std::uint64_t>(kOne - fy);
    const auto wy1 = static_cast<std::uint64_t>(fy);
    const auto mean = [&](auto c00, auto c10, auto c01, auto c11) {
      const std::uint64_t top = wx0 * c00 + wx1 * c10;
      const std::uint64_t bottom = wx0 * c01 + wx1 * c11;
      return static_cast<decltype(c00)>((wy0 * top + wy1 * bottom + (1ULL << 31)) >> 32);
    };
    return Pixel{mean(p00.alpha, p10.alpha, p01.alpha, p11.alpha),
                 mean(p00.red, p10.red, p01.red, p11.red),
                 mean(p00.green, p10.green, p01.green, p11.green),
                 mean(p00.blue, p10.blue, p01.blue, p11.blue)};
  }
}

// One axis of an area sample in units of 2^-16 pixel, in which the weights of
// a 16.16 position and radius are whole numbers: a first tap, every pixel
// strictly between it and the last tap at a whole pixel's weight 2^16, then the
// last tap when it weighs anything. Indices are held to the image, so an
// interpolation at an edge may weigh the same pixel twice.
struct FixedAxis {
  A_long first;
  A_long last;
  std::uint64_t first_weight;
  std::uint64_t last_weight;
  std::uint64_t total;
};

// A radius of 0 interpolates between the two nearest centres; a positive one
// spans [p - r, p + r], what lies beyond an edge going to the edge pixel.
FixedAxis AxisOfSpan(PF_Fixed position, std::int64_t radius, A_long n) {
  constexpr std::int64_t kOne = 1 << 16;
  constexpr std::int64_t kHalf = kOne / 2;
  const auto held = [n](std::int64_t i) {
    return static_cast<A_long>(std::clamp(i, std::int64_t{0}, std::int64_t{n} - 1));
  };
  if (radius == 0) {
    const std::int64_t f = position & (kOne - 1);
    return {held(position >> 16), held((position >> 16) + 1), static_cast<std::uint64_t>(kOne - f),
            static_cast<std::uint64_t>(f), kOne};
  }
  const std::int64_t lo = position - radius;
  const std::int64_t hi = position + radius;
  const auto total = static_cast<std::uint64_t>(hi - lo);
  const A_long first = held((lo + kHalf) >> 16);  // the pixel whose cell holds lo
  const A_long last = held((hi + kHalf) >> 16);
  if (first == last) return {first, first, total, 0, total};
  // first lies below the last pixel and last above the first, so the cell
  // edges between them are the pixels' own.
  return {first, last, static_cast<std::uint64_t>(first * kOne + kHalf - lo),
          static_cast<std::uint64_t>(hi - (last * kOne - kHalf)), total};
}

// Whether the double formula over these axes is exact: its weights are
// multiples of 2^-32, and every product and partial sum stays below 2^53 when
// the largest channel times both totals does.
template <typename Channel>
bool ExactInDouble(const FixedAxis& xs, const FixedAxis& ys) {
  constexpr std::uint64_t kTotalLimit = std::uint64_t{1} << 26;  // keeps the product in range
  constexpr std::uint64_t kAreaLimit =
      (std::uint64_t{1} << 53) / std::numeric_limits<Channel>::max();
  return xs.total <= kTotalLimit && ys.total <= kTotalLimit && xs.total * ys.total <= kAreaLimit;
}

// The weighted mean of integer channels over two axes the double formula sums
// exactly: the same sums in integers, whole rows at a time, then its one
// division and rounding.
template <typename Pixel>
Pixel ExactMean(const PF_EffectWorld& src, const FixedAxis& xs, const FixedAxis& ys) {
  using Channel = decltype(Pixel{}.alpha);
  constexpr std::uint64_t kWhole = 1 << 16;
  const auto weighted = [](std::uint64_t w, const Pixel& p, std::uint64_t* sums) {
    sums[0] += w * p.alpha;
    sums[1] += w * p.red;
    sums[2] += w * p.green;
    sums[3] += w * p.blue;
  };
  std::uint64_t sums[4] = {0, 0, 0, 0};
  const auto add_row = [&](A_long j, std::uint64_t wy) {
    const Pixel* row = &PixelAt<Pixel>(src, 0, j);
    std::uint64_t row_sums[4] = {0, 0, 0, 0};
    std::uint64_t inside[4] = {0, 0, 0, 0};
    weighted(xs.first_weight, row[xs.first], row_sums);
    for (A_long i = xs.first + 1; i < xs.last; ++i) weighted(1, row[i], inside);
    weighted(xs.last_weight, row[xs.last], row_sums);
    for (int c = 0; c < 4; ++c) sums[c] += wy * (row_sums[c] + kWhole * inside[c]);
  };
  add_row(ys.first, ys.first_weight);
  for (A_long j = ys.first + 1; j < ys.last; ++j) add_row(j, kWhole);
  if (ys.last_weight != 0) add_row(ys.last, ys.last_weight);
  const auto total = static_cast<double>(xs.total * ys.total);
  const auto out = [&](std::uint64_t sum) {
    return StoredChannel<Channel>(static_cast<double>(sum) / total);
  };
  return Pixel{out(sums[0]), out(sums[1]), out(sums[2]), out(sums[3])};
}

// The double formula itself over the same taps, rows outer, for float channels
// and for areas too large to sum exactly. A whole pixel's weight is 1, so a tap
// inside both axes weighs 1 and one inside a single axis the other's weight.
template <typename Pixel>
Pixel DoubleMean(const PF_EffectWorld& src, const FixedAxis& xs, const FixedAxis& ys) {
  using Channel = decltype(Pixel{}.alpha);
  double a = 0, r = 0, g = 0, b = 0, total = 0;
  const auto add = [&](const Pixel& p, double w) {
    a += w * static_cast<double>(p.alpha);
    r += w * static_cast<double>(p.red);
    g += w * static_cast<double>(p.green);
    b += w * static_cast<double>(p.blue);
    total += w;
  };
  const double x_first = static_cast<double>(xs.first_weight) / 65536.0;
  const double x_last = static_cast<double>(xs.last_weight) / 65536.0;
  const auto add_row = [&](A_long j, double wy) {
    const Pixel* row = &PixelAt<Pixel>(src, 0, j);
    add(row[xs.first], x_first * wy);
    for (A_long i = xs.first + 1; i < xs.last; ++i) add(row[i], wy);
    if (xs.last_weight != 0) add(row[xs.last], x_last * wy);
  };
  add_row(ys.first, static_cast<double>(ys.first_weight) / 65536.0);
  for (A_long j = ys.first + 1; j < ys.last; ++j) add_row(j, 1.0);
  if (ys.last_weight != 0) add_row(ys.last, static_cast<double>(ys.last_weight) / 65536.0);
  const auto out = [&](double sum) { return StoredChannel<Channel>(sum / total); };
  return Pixel{out(a), out(r), out(g), out(b)};
}

bool Usable(const PF_EffectWorld& world) {
  return world.data != nullptr && world.width > 0 && world.height > 0;
}

template <typename Pixel>
PF_Err Sample(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
              PF_Fixed y_radius, Pixel* out) {
  if (out == nullptr || !Usable(src) ||
      image::WorldPixelDepth(src) != image::kPixelDepthOf<Pixel>) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (x_radius == 0 && y_radius == 0) {
    *out = PointSample<Pixel>(src, x, y);
    return PF_Err_NONE;
  }
  const FixedAxis xs = AxisOfSpan(x, std::abs(std::int64_t{x_radius}), src.width);
  const FixedAxis ys = AxisOfSpan(y, std::abs(std::int64_t{y_radius}), src.height);
  using Channel = decltype(Pixel{}.alpha);
  if constexpr (!std::is_floating_point_v<Channel>) {
    if (ExactInDouble<Channel>(xs, ys)) {
      *out = ExactMean<Pixel>(src, xs, ys);
      return PF_Err_NONE;
    }
  }
  *out = DoubleMean<Pixel>(src, xs, ys);
  return PF_Err_NONE;
}

bool Inside(const PF_Rect& r, const PF_EffectWorld& world) {
  return r.left >= 0 && r.top >= 0 && r.right <= world.width && r.bottom <= world.height &&
         r.left < r.right && r.top < r.bottom;
}

template <typename Pixel>
void Fit(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_Rect& s, const PF_Rect& d) {
  const double sx = static_cast<double>(s.right - s.left) / (d.right - d.left);
  const double sy = static_cast<double>(s.bottom - s.top) / (d.bottom - d.top);
  for (A_long j = d.top; j < d.bottom; ++j) {
    const double v = (j - d.top + 0.5) * sy - 0.5 + s.top;
    for (A_long i = d.left; i < d.right; ++i) {
      const double u = (i - d.left + 0.5) * sx - 0.5 + s.left;
      PixelAt<Pixel>(dst, i, j) = Bilinear<Pixel>(src, s, u, v);
    }
  }
}

}  // namespace

PF_Err SampleArea8(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                   PF_Fixed y_radius, PF_Pixel* out) {
  return Sample(src, x, y, x_radius, y_radius, out);
}

PF_Err SampleArea16(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                    PF_Fixed y_radius, PF_Pixel16* out) {
  return Sample(src, x, y, x_radius, y_radius, out);
}

PF_Err SampleAreaFloat(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                       PF_Fixed y_radius, PF_PixelFloat* out) {
  return Sample(src, x, y, x_radius, y_radius, out);
}

PF_Err CopyFitted(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_Rect* src_r,
                  const PF_Rect* dst_r) {
  if (!Usable(src) || !Usable(dst) || image::WorldPixelDepth(src) != image::WorldPixelDepth(dst)) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  const PF_Rect s = src_r ? *src_r : PF_Rect{0, 0, src.width, src.height};
  const PF_Rect d = dst_r ? *dst_r : PF_Rect{0, 0, dst.width, dst.height};
  if (!Inside(s, src) || !Inside(d, dst)) return PF_Err_BAD_CALLBACK_PARAM;
  switch (image::WorldPixelDepth(src)) {
    case image::PixelDepth::k8:
      Fit<PF_Pixel>(src, dst, s, d);
      break;
    case image::PixelDepth::k16:
      Fit<PF_Pixel16>(src, dst, s, d);
      break;
    case image::PixelDepth::kFloat:
      Fit<PF_PixelFloat>(src, dst, s, d);
      break;
  }
  return PF_Err_NONE;
}

}  // namespace vox::adapter
