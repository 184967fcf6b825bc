// One render at 8 bits, one at 16 and one in float through the software host, every stage
// taken (drop layer, smoothing on the pool, composition lights, high quality),
// for valgrind's memcheck. Exits non-zero on a failed or unclean render.
#include <cstdio>

#include "host/composition.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "shell/main_entry.h"
#include "effect/param_index.h"
#include "effect/param_table.h"

namespace {

using vox::host::SoftwareHost;
using vox::image::Depth;
using vox::image::HostImage;

// Renders a small frame through the software host and reports whether it succeeded and left
// nothing behind. The caller's depth selects the pixel type used to fill the input and the drop
// layer; parameters and three lights follow, then the change notice, the flag query and the
// render. main tries each depth with both lighting choices and stops at the first failure. Each
// call builds its own host and images, so no state passes from one render to the next.
bool RenderOnce(Depth depth, A_long using_choice) {
  SoftwareHost host(MainEntry);
  if (host.GlobalSetup() != PF_Err_NONE || host.ParamsSetup() != PF_Err_NONE) return false;
  HostImage input(24, 16, depth, 8);
  HostImage drop(10, 7, depth, 0);  // another size: the host's copy fits it first
  HostImage output(24, 16, depth, 8);
  // Red peaks at 23 * 10 = 230 and green at 15 * 15 = 225, so both fit a byte. The product can
  // reach 345 and is wrapped: 345 % 256 = 89.
  const auto ramp = [](A_long x, A_long y) {
    return PF_Pixel{255, static_cast<A_u_char>(x * 10), static_cast<A_u_char>(y * 15),
                    static_cast<A_u_char>((x * y) % 256)};
  };
  if (depth == Depth::kFloat) {
    input.FillFloat([&](A_long x, A_long y) {
      const PF_Pixel p = ramp(x, y);
      // Leaves 0..1 on both sides: x = 23 gives red 230 / 64 = 3.59, and y = 0 gives green -0.5.
      return PF_PixelFloat{1.0f, p.red / 64.0f, p.green / 255.0f - 0.5f, p.blue / 255.0f};
    });
    drop.Fill(PF_PixelFloat{1.0f, 0.8f, 0.4f, 0.2f});
  } else if (depth == Depth::k16) {
    input.Fill16([&](A_long x, A_long y) {
      const PF_Pixel p = ramp(x, y);
      return PF_Pixel16{32768, static_cast<A_u_short>(p.red * 128),
                        static_cast<A_u_short>(p.green * 128),
                        static_cast<A_u_short>(p.blue * 128)};
    });
    drop.Fill(PF_Pixel16{32768, 20000, 9000, 4000});
  } else {
    input.Fill(ramp);
    drop.Fill(PF_Pixel{255, 200, 100, 50});
  }
  host.SetInputLayer(input);
  host.SetDropLayer(drop);
  host.SetQuality(PF_Quality_HI);
  host.faults().iterate_threads = 1;
  host.SetPopup(vox::kUsing, using_choice);
  host.SetFixed(vox::kSoftness, vox::Fix(4));
  vox::host::Composition& comp = host.composition();
  comp.Add(vox::host::Layer::Light(AEGP_LightType_AMBIENT, vox::scene::IdentityMatrix(), 30.0));
  comp.Add(vox::host::Layer::Light(AEGP_LightType_SPOT,
                                   vox::scene::LookAtMatrix({12, 8, -200}, {12, 8, 0})));
  comp.Add(
      vox::host::Layer::Light(AEGP_LightType_POINT, vox::scene::TranslationMatrix({3, 3, -50})));
  // Both calls come before the render and after the parameters and lights are in place. A failure
  // in either returns without a message, unlike a failed render.
  if (host.UserChangedParam(vox::kUsing) != PF_Err_NONE ||
      host.QueryDynamicFlags() != PF_Err_NONE) {
    return false;
  }
  const PF_Err status = host.Render(output);
  // A render that returns no error still fails on leaks or overwritten padding, and the message
  // then shows status 0.
  if (status != PF_Err_NONE || !host.Clean() || !output.PaddingIntact()) {
    std::fprintf(stderr, "render: status %d, %s\n", status, host.Leaks().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main() {
  for (const Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
    for (const A_long using_choice : {vox::kUsingEffectLight, vox::kUsingCompLights}) {
      if (!RenderOnce(depth, using_choice)) return 1;
    }
  }
  std::puts("rendered");
  return 0;
}
