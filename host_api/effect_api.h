// Host records, callbacks, command codes, flags and statuses of the effect
// plug-in interface, declared from what this effect relies on. Layouts are our
// own; only the names are the host's. Shared by the effect and our host.
#pragma once

#include <cstdint>

extern "C" {

using A_long = std::int32_t;
using A_u_long = std::uint32_t;
using A_short = std::int16_t;
using A_u_short = std::uint16_t;
using A_char = char;
using A_u_char = std::uint8_t;
using A_Boolean = std::uint8_t;
using PF_Boolean = std::uint8_t;

using PF_Err = A_long;
using PF_Cmd = A_long;
using PF_Fixed = A_long;  // 16.16 fixed point, 65536 = 1.0
using PF_ParamIndex = A_long;
using PF_ParamType = A_long;
using PF_ParamFlags = A_long;
using PF_ParamUIFlags = A_long;
using PF_OutFlags = A_long;
using PF_OutFlags2 = A_long;
using PF_WorldFlags = A_long;
using PF_Quality = A_long;
using PF_PixelFormat = A_u_long;
using PF_NewWorldFlags = A_long;

// Opaque token the host uses to recognise the effect instance in callbacks.
struct PF_ProgressInfo;
using PF_ProgPtr = PF_ProgressInfo*;

// ---- statuses -------------------------------------------------------------
enum : PF_Err {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
  // A cancel shares the number space of the errors, so a plain nonzero test treats it as a failure
  // too; compare with 517 to tell a user's stop from a fault.
  PF_Interrupt_CANCEL = 517,
};

// ---- commands ---------------------------------------------------------------
enum : PF_Cmd {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  // The numbers have gaps (2, 6 to 9, 15 to 17). They cross the module boundary as plain integers,
  // so a new command must not renumber the ones here.
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_USER_CHANGED_PARAM = 13,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
};

// ---- flags ------------------------------------------------------------------
enum : PF_OutFlags {
  PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26,
};
// Bits for PF_OutData::out_flags2, a separate word from out_flags. Both flag types are plain
// A_long, so the compiler accepts a bit stored in the wrong word.
enum : PF_OutFlags2 {
  PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS = 1 << 0,
  PF_OutFlag2_I_USE_3D_LIGHTS = 1 << 2,
  PF_OutFlag2_I_AM_THREADSAFE = 1 << 4,
};
enum : PF_ParamFlags {
  PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,
  PF_ParamFlag_COLLAPSE_TWIRLY = 1 << 5,
  PF_ParamFlag_SUPERVISE = 1 << 6,
};
enum : PF_ParamUIFlags {
  // Belongs in ui_flags. It has the same value, 32, as PF_ParamFlag_COLLAPSE_TWIRLY, so in the
  // flags field it would read as that flag instead.
  PF_PUI_DISABLED = 1 << 5,
};
enum : PF_WorldFlags {
  // An 8-bit world has neither DEEP nor FLOAT set. A writeable 16-bit world made by HostImage
  // carries 1 | 2 = 3, a float one 2 | 1048576 = 1048578.
  PF_WorldFlag_DEEP = 1 << 0,
  PF_WorldFlag_WRITEABLE = 1 << 1,
  // Our hosts' mark of a world of PF_PixelFloat pixels. The Windows module
  // declares no float support, so its host never hands it such a world.
  PF_WorldFlag_FLOAT = 1 << 20,
};
enum : PF_Quality {
  PF_Quality_LO = 0,
  PF_Quality_HI = 1,
};
enum : PF_NewWorldFlags {
  PF_NewWorldFlag_NONE = 0,
  PF_NewWorldFlag_CLEAR_PIXELS = 1 << 0,
  // The request bit for deep pixels is 2, while the mark on a finished world, PF_WorldFlag_DEEP,
  // is 1. Flags of one set can't be passed on as the other.
  PF_NewWorldFlag_DEEP_PIXELS = 1 << 1,
};
enum : PF_ParamType {
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_ARBITRARY_DATA = 11,
  PF_Param_PATH = 12,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
};
enum : A_long {
  PF_LayerDefault_MYSELF = -1,
  PF_LayerDefault_NONE = 0,
};
// Bytes in memory spell "argb".
inline constexpr PF_PixelFormat PF_PixelFormat_ARGB32 = 0x62677261u;

// Counts characters without the closing zero. PF_ParamDef::name spells its size as a literal 32,
// so the two must be changed together; return_msg follows its own constant by itself.
constexpr A_long PF_MAX_EFFECT_PARAM_NAME_LEN = 31;
constexpr A_long PF_MAX_EFFECT_MSG_LEN = 255;

constexpr A_long PF_Stage_RELEASE = 3;
// Packs five fields into 32 bits: 13 for vers, 4 for subvers, 4 for bugvers, 2 for stage and 9 for
// build. PF_VERSION(1, 2, 0, PF_Stage_RELEASE, 5) gives 524288 + 65536 + 0 + 1536 + 5 = 591365. A
// value too large for its field is masked without notice: subvers 16 becomes 0.
constexpr A_u_long PF_VERSION(A_u_long vers, A_u_long subvers, A_u_long bugvers, A_u_long stage,
                              A_u_long build) {
  return ((vers & 0x1FFFu) << 19) | ((subvers & 0xFu) << 15) | ((bugvers & 0xFu) << 11) |
         ((stage & 0x3u) << 9) | (build & 0x1FFu);
}

// ---- pixels and images --------------------------------------------------------
struct PF_Pixel {
  A_u_char alpha, red, green, blue;  // full intensity 255
};
struct PF_Pixel16 {
  // Full intensity is 32768, not 65535, so half is exactly 16384 and the type can hold values
  // above full intensity.
  A_u_short alpha, red, green, blue;  // full intensity 32768
};
struct PF_PixelFloat {
  float alpha, red, green, blue;  // full intensity 1.0
};

// Convert both parts to double before dividing. Integer division would first turn num unsigned, so
// -1 over 2 would come out as 2147483647.
struct PF_RationalScale {
  A_long num;
  A_u_long den;
};

struct PF_Rect {
  A_long left, top, right, bottom;
};

// The record doesn't own its pixels: a copied record points at the same memory. Pixel (x, y) lies
// at data + y * rowbytes + x * pixel size; with 8-bit pixels and rowbytes 24, pixel (2, 3) is at
// byte 72 + 8 = 80.
struct PF_LayerDef {
  PF_WorldFlags world_flags;
  void* data;       // first pixel of row 0
  A_long rowbytes;  // bytes from one row to the next, at least width * pixel size
  A_long width;
  A_long height;
  PF_RationalScale pix_aspect_ratio;
  A_long dephault;  // layer parameters: PF_LayerDefault_*
};
using PF_EffectWorld = PF_LayerDef;

// ---- parameter descriptors ------------------------------------------------------
struct PF_FixedSliderDef {
  PF_Fixed value;
  A_char value_str[32];
  A_char value_desc[32];
  PF_Fixed valid_min, valid_max;
  PF_Fixed slider_min, slider_max;
  PF_Fixed dephault;
  A_short precision;
  A_short display_flags;
};
struct PF_AngleDef {
  PF_Fixed value;
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
};
// Holds 8 bits per channel. Float channels are asked for through PF_ColorParamSuite1, which takes
// the whole PF_ParamDef rather than this part.
struct PF_ColorDef {
  PF_Pixel value;
  PF_Pixel dephault;
};
struct PF_PointDef {
  PF_Fixed x_value, y_value;
  PF_Boolean restrict_bounds;
  PF_Fixed x_dephault, y_dephault;
};
struct PF_PopupDef {
  A_long value;
  // Must agree with namesptr, as the count is kept apart from the text: "Low|Medium|High" has two
  // bars and three choices.
  A_short num_choices;
  A_short dephault;
  const A_char* namesptr;  // choices separated by '|'
};

// The members share one storage, and param_type in the enclosing PF_ParamDef tells which one is in
// use. Set the type and fill the matching member together.
union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_FixedSliderDef fd;
  PF_AngleDef ad;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
};

struct PF_ParamDef {
  // One field under two names: writing id overwrites change_flags and the other way round.
  union {
    A_long id;
    A_long change_flags;
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  A_char name[32];
  PF_ParamFlags flags;
  PF_ParamDefUnion u;
};
using PF_ParamDefPtr = PF_ParamDef*;
using PF_ParamList = PF_ParamDef**;

// ---- sampling ---------------------------------------------------------------
struct PF_SampPB {
  PF_Fixed x_radius;  // fixed buffer pixels; 0 = point sample
  PF_Fixed y_radius;
  // Multiply in 64 bits. Radii of half a pixel, 32768 each, give 32768 * 32768 * 4 = 4294967296,
  // which overflows A_long before the division brings it down to 65536, one pixel.
  PF_Fixed area;  // x_radius * y_radius * 4 / 65536, in fixed pixels
  // The sampling callbacks have no source argument of their own, so the image to read is named
  // here.
  PF_EffectWorld* src;
};

// ---- callbacks ------------------------------------------------------------------
struct PF_InData;

using PF_IteratePixel8Func = PF_Err (*)(void* refcon, A_long x, A_long y, PF_Pixel* in,
                                        PF_Pixel* out);
using PF_IteratePixel16Func = PF_Err (*)(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                         PF_Pixel16* out);
using PF_IteratePixelFloatFunc = PF_Err (*)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                            PF_PixelFloat* out);

// sprintf and strcpy get no buffer size, so the caller must make sure that the text and its
// closing zero fit the destination.
struct PF_ANSICallbacks {
  double (*cos)(double);
  double (*pow)(double, double);
  double (*sin)(double);
  double (*sqrt)(double);
  int (*sprintf)(A_char* buffer, const A_char* format, ...);
  A_char* (*strcpy)(A_char* dest, const A_char* src);
};

struct PF_UtilCallbacks {
  PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                        PF_Pixel* dst_pixel);
  PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                 PF_Rect* dst_r);
  // Takes the whole PF_InData, unlike area_sample and copy, which take only effect_ref. refcon is
  // handed to pix_fn as its first argument and carries the caller's own state.
  PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                    PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                    PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
  // Embedded by value, not by pointer: a function added to PF_ANSICallbacks would shift iterate16
  // and area_sample16 for a module built with the old layout.
  PF_ANSICallbacks ansi;
  PF_Err (*iterate16)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
  PF_Err (*area_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                          PF_Pixel16* dst_pixel);
};

struct PF_InteractCallbacks {
  // The time asked for is what_time / time_scale in seconds: 48 at a scale of 24 is second 2. A
  // parameter checked out here goes back through checkin_param with the same record.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                           A_long time_step, A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
};

struct SPBasicSuite;

struct PF_SpecVersion {
  A_short major;
  A_short minor;
};

struct PF_InData {
  // Embedded, while utils is a pointer: add_param is reached as in_data->inter.add_param, copy as
  // in_data->utils->copy.
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  PF_Quality quality;
  PF_SpecVersion version;
  A_long current_time;
  A_long time_step;
  A_u_long time_scale;
  A_long width;  // the input layer's size in buffer pixels
  A_long height;
  // The ratio of buffer pixels to full-size ones: at half resolution it is 1/2, and a length of
  // 100 full-size pixels spans 50 buffer pixels.
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  SPBasicSuite* pica_basicP;
};

struct PF_OutData {
  A_u_long my_version;
  A_long num_params;
  PF_OutFlags out_flags;
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  PF_OutFlags2 out_flags2;
};

// The one exported entry of an effect module.
using PF_EntryFunc = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                PF_ParamDef* params[], PF_LayerDef* output, void* extra);

}  // extern "C"
