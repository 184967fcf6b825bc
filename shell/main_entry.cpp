// The entry point: looks the command up and hands it to its handler.
#include "shell/main_entry.h"

#include <type_traits>

#include "render/render_driver.h"
#include "shell/about.h"
#include "effect/effect_context.h"
#include "effect/failure.h"
#include "shell/global_setup.h"
#include "shell/params/param_ui.h"
#include "shell/params/params_setup.h"

static_assert(std::is_same_v<decltype(&MainEntry), PF_EntryFunc>);

namespace vox {
namespace {

using CommandHandler = PF_Err (*)(PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*);

PF_Err About(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef**, PF_LayerDef*) {
  return HandleAbout(in_data, out_data);
}

PF_Err GlobalSetup(PF_InData*, PF_OutData* out_data, PF_ParamDef**, PF_LayerDef*) {
  return HandleGlobalSetup(out_data);
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef**, PF_LayerDef*) {
  return HandleParamsSetup(in_data, out_data);
}

// Commands that reach host suites run inside a context, whose end releases
// them whether the handler returns or raises. Only the render sees the output.
template <PF_Err (*Handler)(EffectContext&), bool kPassOutput>
PF_Err InContext(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                 PF_LayerDef* output) {
  EffectContext context(in_data, out_data, params, kPassOutput ? output : nullptr);
  return Handler(context);
}

struct Command {
  A_u_long code;
  CommandHandler handler;
};

constexpr Command kCommands[] = {
    {PF_Cmd_ABOUT, &About},
    {PF_Cmd_GLOBAL_SETUP, &GlobalSetup},
    {PF_Cmd_PARAMS_SETUP, &ParamsSetup},
    {PF_Cmd_RENDER, &InContext<RenderFrame, true>},
    {PF_Cmd_USER_CHANGED_PARAM, &InContext<UpdateParamsUi, false>},
    {PF_Cmd_UPDATE_PARAMS_UI, &InContext<UpdateParamsUi, false>},
    {PF_Cmd_QUERY_DYNAMIC_FLAGS, &InContext<QueryDynamicFlags, false>},
};

}  // namespace
}  // namespace vox

// Codes are compared as unsigned, so a negative code is just another unknown
// one. Unknown commands are answered with success and touch nothing.
extern "C" PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                            PF_ParamDef* params[], PF_LayerDef* output, void* /*extra*/) {
  const auto code = static_cast<A_u_long>(cmd);
  for (const vox::Command& command : vox::kCommands) {
    if (command.code == code) {
      return vox::RunGuarded([&] { return command.handler(in_data, out_data, params, output); });
    }
  }
  return PF_Err_NONE;
}
