// Scoped parameter checkout, scoped host image and the colour-parameter readers.
#include "effect/host_guards.h"

#include "effect/effect_context.h"
#include "effect/param_table.h"

namespace vox {
namespace {

// The registered default of a colour parameter; opaque white for any other index.
constexpr PF_Pixel DefaultColor(PF_ParamIndex index) {
  for (const ParamSpec& entry : kParamTable) {
    if (entry.index == index && entry.type == PF_Param_COLOR) return entry.color;
  }
  return PF_Pixel{255, 255, 255, 255};
}

// Integer widening that maps 255 onto 32768 exactly.
A_u_short Widen(A_u_char c8) {
  return static_cast<A_u_short>((static_cast<A_long>(c8) * 32768 + 128) / 255);
}

PF_Pixel16 Widen(PF_Pixel p) {
  return PF_Pixel16{Widen(p.alpha), Widen(p.red), Widen(p.green), Widen(p.blue)};
}

// The product is formed in float; NaN reads as 0 like any non-positive value.
A_u_short FloatChannel16(float channel) {
  const float v = channel * 32768.0f;
  if (!(v > 0.0f)) return 0;
  if (v >= 32768.0f) return 32768;
  return static_cast<A_u_short>(v);
}

bool BelowFloatColorVersion(PF_SpecVersion version) {
  return version.major < 12 || (version.major == 12 && version.minor < 11);
}

}  // namespace

// ---- ParamCheckout -------------------------------------------------------------

ParamCheckout::ParamCheckout(EffectContext& context, PF_ParamIndex index)
    : context_(context),
      index_(index),
      time_(context.in_data->current_time),
      time_step_(context.in_data->time_step),
      time_scale_(context.in_data->time_scale) {}

ParamCheckout::~ParamCheckout() {
  static_cast<void>(Checkin());
}

PF_Err ParamCheckout::Checkout() {
  if (checked_out_) {
    if (const PF_Err err = Checkin(); err != PF_Err_NONE) return err;
  }
  PF_InData& in = *context_.in_data;
  const PF_Err err =
      in.inter.checkout_param(in.effect_ref, index_, time_, time_step_, time_scale_, &param_);
  if (err != PF_Err_NONE) {
    // A refusing host may have written part of the record; empty means zero.
    param_ = PF_ParamDef{};
    return err;
  }
  checked_out_ = true;
  return PF_Err_NONE;
}

PF_Err ParamCheckout::Checkin() {
  if (!checked_out_) return PF_Err_NONE;
  PF_InData& in = *context_.in_data;
  const PF_Err err = in.inter.checkin_param(in.effect_ref, &param_);
  // Given back whatever the answer: the host is never asked twice.
  param_ = PF_ParamDef{};
  checked_out_ = false;
  return err;
}

PF_LayerDef* ParamCheckout::LayerImage() {
  if (!checked_out_ || param_.u.ld.data == nullptr) return nullptr;
  return &param_.u.ld;
}

// ---- WorldBuffer ----------------------------------------------------------------

WorldBuffer::WorldBuffer(EffectContext& context) : context_(context) {}

WorldBuffer::~WorldBuffer() {
  static_cast<void>(Dispose());
}

PF_Err WorldBuffer::Allocate(A_long width, A_long height) {
  if (allocated_) {
    if (const PF_Err err = Dispose(); err != PF_Err_NONE) return err;
  }
  // Raises 516 when the host lacks the suite; nothing is held then.
  const PF_WorldSuite1* suite = context_.suites.GetWorldSuite1();
  const PF_Err err =
      suite->new_world(context_.in_data->effect_ref, width, height, PF_NewWorldFlag_NONE, &world_);
  if (err != PF_Err_NONE) {
    world_ = PF_EffectWorld{};
    return err;
  }
  allocated_ = true;
  return PF_Err_NONE;
}

PF_Err WorldBuffer::Dispose() {
  if (!allocated_) return PF_Err_NONE;
  // Allocate acquired the suite, so the cache answers without raising here.
  const PF_WorldSuite1* suite = context_.suites.GetWorldSuite1();
  const PF_Err err = suite->dispose_world(context_.in_data->effect_ref, &world_);
  world_ = PF_EffectWorld{};
  allocated_ = false;
  return err;
}

PF_EffectWorld* WorldBuffer::Image() {
  if (!allocated_ || world_.data == nullptr) return nullptr;
  return &world_;
}

// ---- colour readers -----------------------------------------------------------------

// The host's check-out and check-in answers carry nothing the colour needs; a
// refused check-out holds no colour, so the parameter's default stands in and
// nothing is checked in.
PF_Pixel ReadColor8(PF_InData* in_data, PF_ParamIndex index, A_long time, A_long time_step,
                    A_u_long time_scale) {
  PF_ParamDef def{};
  PF_Pixel color = DefaultColor(index);
  if (in_data->inter.checkout_param(in_data->effect_ref, index, time, time_step, time_scale,
                                    &def) == PF_Err_NONE) {
    color = def.u.cd.value;
    static_cast<void>(in_data->inter.checkin_param(in_data->effect_ref, &def));
  }
  color.alpha = 255;
  return color;
}

PF_Pixel16 ReadColor16(EffectContext& context, PF_ParamIndex index, A_long time, A_long time_step,
                       A_u_long time_scale) {
  PF_InData* in_data = context.in_data;
  if (BelowFloatColorVersion(in_data->version)) {
    return Widen(ReadColor8(in_data, index, time, time_step, time_scale));
  }
  // Acquired before the check-out, so a missing suite leaves nothing checked out.
  const PF_ColorParamSuite1* suite = context.suites.GetColorParamSuite1();
  PF_ParamDef def{};
  if (in_data->inter.checkout_param(in_data->effect_ref, index, time, time_step, time_scale,
                                    &def) != PF_Err_NONE) {
    PF_Pixel fallback = DefaultColor(index);
    fallback.alpha = 255;
    return Widen(fallback);
  }
  PF_PixelFloat color{};
  const PF_Err status =
      suite->PF_GetFloatingPointColorFromColorDef(in_data->effect_ref, &def, &color);
  static_cast<void>(in_data->inter.checkin_param(in_data->effect_ref, &def));
  if (status != PF_Err_NONE) {
    return Widen(ReadColor8(in_data, index, time, time_step, time_scale));
  }
  return PF_Pixel16{FloatChannel16(color.alpha), FloatChannel16(color.red),
                    FloatChannel16(color.green), FloatChannel16(color.blue)};
}

}  // namespace vox
