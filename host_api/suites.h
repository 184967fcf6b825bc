// The basic suite and the nine host suites this effect acquires, with the
// composition types they speak of. Layouts are our own; names are the host's.
#pragma once

#include "host_api/effect_api.h"

extern "C" {

using SPErr = std::int32_t;

struct SPBasicSuite {
  // Name and version together pick a function table, returned as an untyped pointer. The caller
  // must cast it to the struct of that same version, since a different layout would call the wrong
  // slots. Each successful acquire is paired with a ReleaseSuite of the same name and version.
  SPErr (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, std::int32_t version);
};

// ---- PF suites ------------------------------------------------------------------
inline constexpr const char kPFWorldSuite[] = "PF World Suite";
inline constexpr std::int32_t kPFWorldSuiteVersion1 = 1;
struct PF_WorldSuite1 {
  // Fills in the caller's record with a new pixel buffer, which goes back through dispose_world.
  // Without PF_NewWorldFlag_CLEAR_PIXELS the pixels must be written before they are read.
  PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_NewWorldFlags flags,
                      PF_EffectWorld* world);
  PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
};

// Float worlds are iterated and sampled through suites, the 8- and 16-bit ones
// through the utility callbacks; the semantics are the same.
inline constexpr const char kPFIterateFloatSuite[] = "PF Iterate Float Suite";
inline constexpr std::int32_t kPFIterateFloatSuiteVersion1 = 1;
struct PF_IterateFloatSuite1 {
  PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                    PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                    PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
};

inline constexpr const char kPFSamplingFloatSuite[] = "PF Sampling Float Suite";
inline constexpr std::int32_t kPFSamplingFloatSuiteVersion1 = 1;
struct PF_SamplingFloatSuite1 {
  PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                        PF_PixelFloat* dst_pixel);
};

inline constexpr const char kPFColorParamSuite[] = "PF ColorParamSuite";
inline constexpr std::int32_t kPFColorParamSuiteVersion1 = 1;
struct PF_ColorParamSuite1 {
  // Takes the complete parameter record, so a bare PF_ColorDef isn't enough to call it.
  PF_Err (*PF_GetFloatingPointColorFromColorDef)(PF_ProgPtr effect_ref,
                                                 const PF_ParamDef* color_param,
                                                 PF_PixelFloat* float_color);
};

inline constexpr const char kPFParamUtilsSuite[] = "PF Param Utils Suite";
inline constexpr std::int32_t kPFParamUtilsSuiteVersion2 = 2;
struct PF_ParamUtilsSuite2 {
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* param);
};

// ---- composition types ------------------------------------------------------------
struct AEGP_LayerRec;
// Declared without a body, so handles can be passed around but not looked into. Two distinct
// record types keep a layer handle from being passed where a composition is wanted.
struct AEGP_CompRec;
using AEGP_LayerH = AEGP_LayerRec*;
using AEGP_CompH = AEGP_CompRec*;

// A rational time, value / scale seconds. 1/2 and 12/24 are the same moment with different fields,
// so compare by cross-multiplying in 64 bits, not field by field.
struct A_Time {
  A_long value;
  A_u_long scale;
};

// Row-vector convention: row 3 holds the translation.
struct A_Matrix4 {
  // A point is multiplied from the left: x' = x * mat[0][0] + y * mat[1][0] + z * mat[2][0] +
  // mat[3][0]. To apply A first and then B, the product is A * B.
  double mat[4][4];
};

using AEGP_LTimeMode = A_long;
enum : AEGP_LTimeMode {
  AEGP_LTimeMode_LayerTime = 0,
  AEGP_LTimeMode_CompTime = 1,
};

using AEGP_ObjectType = A_long;
enum : AEGP_ObjectType {
  // None is -1 because 0 is a real type, AV. A zero-filled variable therefore doesn't mean
  // "unknown"; start from this value instead.
  AEGP_ObjectType_NONE = -1,
  AEGP_ObjectType_AV = 0,
  AEGP_ObjectType_LIGHT = 1,
  AEGP_ObjectType_CAMERA = 2,
  AEGP_ObjectType_TEXT = 3,
};

using AEGP_LightType = A_long;
enum : AEGP_LightType {
  // As with object types, 0 is taken, here by the parallel light, so "no light type" needs its own
  // value.
  AEGP_LightType_NONE = -1,
  AEGP_LightType_PARALLEL = 0,
  AEGP_LightType_SPOT = 1,
  AEGP_LightType_POINT = 2,
  AEGP_LightType_AMBIENT = 3,
};

using AEGP_LayerStream = A_long;
enum : AEGP_LayerStream {
  AEGP_LayerStream_INTENSITY = 16,
  AEGP_LayerStream_COLOR = 17,
  AEGP_LayerStream_CONE_ANGLE = 18,
  AEGP_LayerStream_CONE_FEATHER = 19,
};

using AEGP_StreamType = A_long;
enum : AEGP_StreamType {
  AEGP_StreamType_NO_DATA = 0,
  AEGP_StreamType_OneD = 1,
  AEGP_StreamType_COLOR = 2,
};

struct AEGP_ColorVal {
  // Same channel order as PF_PixelFloat but in doubles, 32 bytes against 16, so convert channel by
  // channel and never by copying memory.
  double alpha, red, green, blue;  // full intensity 1.0
};

// Carries no tag of its own. The AEGP_StreamType returned beside it tells which member was filled,
// so check that before reading.
union AEGP_StreamVal2 {
  double one_d;
  AEGP_ColorVal color;
};

// ---- AEGP suites ------------------------------------------------------------------
inline constexpr const char kAEGPPFInterfaceSuite[] = "AEGP PF Interface Suite";
inline constexpr std::int32_t kAEGPPFInterfaceSuiteVersion1 = 1;
struct AEGP_PFInterfaceSuite1 {
  PF_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layer);
  // Turns an effect's own time, as given by current_time and time_scale in PF_InData, into the
  // composition time that calls such as AEGP_GetLayerToWorldXformFromView expect.
  PF_Err (*AEGP_ConvertEffectToCompTime)(PF_ProgPtr effect_ref, A_long what_time,
                                         A_u_long time_scale, A_Time* comp_time);
};

inline constexpr const char kAEGPLayerSuite[] = "AEGP Layer Suite";
inline constexpr std::int32_t kAEGPLayerSuiteVersion5 = 5;
struct AEGP_LayerSuite5 {
  // Handles are reached step by step: AEGP_GetEffectLayer gives the effect's layer, this call its
  // composition, and the next two the layers in it. Indices run from 0 to num_layers - 1.
  PF_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layer, AEGP_CompH* comp);
  PF_Err (*AEGP_GetCompNumLayers)(AEGP_CompH comp, A_long* num_layers);
  PF_Err (*AEGP_GetCompLayerByIndex)(AEGP_CompH comp, A_long index, AEGP_LayerH* layer);
  PF_Err (*AEGP_IsVideoActive)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, const A_Time* time,
                               A_Boolean* is_active);
  PF_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layer, AEGP_ObjectType* object_type);
  PF_Err (*AEGP_GetLayerToWorldXformFromView)(AEGP_LayerH layer, const A_Time* view_time,
                                              const A_Time* comp_time, A_Matrix4* transform);
};

inline constexpr const char kAEGPLightSuite[] = "AEGP Light Suite";
inline constexpr std::int32_t kAEGPLightSuiteVersion1 = 1;
struct AEGP_LightSuite1 {
  PF_Err (*AEGP_GetLightType)(AEGP_LayerH layer, AEGP_LightType* light_type);
};

inline constexpr const char kAEGPStreamSuite[] = "AEGP Stream Suite";
inline constexpr std::int32_t kAEGPStreamSuiteVersion4 = 4;
struct AEGP_StreamSuite4 {
  // time is read on the clock that time_mode names, so the two must be chosen together. A nonzero
  // pre_expression asks for the value before expressions are applied.
  PF_Err (*AEGP_GetLayerStreamValue)(AEGP_LayerH layer, AEGP_LayerStream stream,
                                     AEGP_LTimeMode time_mode, const A_Time* time,
                                     A_Boolean pre_expression, AEGP_StreamVal2* value,
                                     AEGP_StreamType* type);
};

}  // extern "C"
