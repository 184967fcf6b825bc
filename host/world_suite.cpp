// Allocation and disposal of effect images, with padded rows and refusals.
#include "host/world_suite.h"

#include <new>

#include "image/parallel_rows.h"
#include "host/software_host.h"

namespace vox::host {
namespace {

PF_Err NewWorldIn(PF_ProgPtr effect_ref, A_long width, A_long height, PF_NewWorldFlags flags,
                  PF_EffectWorld* world) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SoftwareHost::FromRef(effect_ref).worlds().NewWorld(width, height, flags, world);
}

PF_Err DisposeWorldIn(PF_ProgPtr effect_ref, PF_EffectWorld* world) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SoftwareHost::FromRef(effect_ref).worlds().DisposeWorld(world);
}

constexpr PF_WorldSuite1 kTable{&NewWorldIn, &DisposeWorldIn};

}  // namespace

const PF_WorldSuite1& WorldSuite::Table() {
  return kTable;
}

PF_Err WorldSuite::NewWorld(A_long width, A_long height, PF_NewWorldFlags flags,
                            PF_EffectWorld* world) {
  ++new_calls_;
  if (world == nullptr || width < 1 || height < 1) return PF_Err_BAD_CALLBACK_PARAM;
  if (new_calls_ == faults_.refuse_new_world_at) return faults_.new_world_status;
  if (faults_.new_world_without_pixels) {
    *world = PF_EffectWorld{};
    return PF_Err_NONE;
  }

  const bool deep = (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0;
  const std::size_t pixel = deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
  const std::size_t used = static_cast<std::size_t>(width) * pixel;
  const std::size_t rounded = (used + 15) / 16 * 16;
  const std::size_t extra =
      faults_.world_row_padding > 0 ? static_cast<std::size_t>(faults_.world_row_padding) : 0;
  // Pixels are written once: cleared, or marked as never written.
  const std::uint8_t pixel_byte = (flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0 ? 0 : kUnclearedByte;
  std::unique_ptr<image::HostImage> image;
  try {
    image = std::make_unique<image::HostImage>(image::HostImage::ForOverwrite(
        width, height, deep ? image::Depth::k16 : image::Depth::k8, rounded - used + extra));
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return PF_Err_OUT_OF_MEMORY;
  }
  // Over the host's threads: a frame's world is megabytes that no cache holds
  // any more, and one thread writes memory at a fraction of what all of them do.
  image::ParallelRows(0, height, faults_.iterate_threads,
                      [&image, pixel_byte](A_long y) { image->WriteRows(y, y + 1, pixel_byte); });
  *world = image->world();
  live_.emplace(image->world().data, std::move(image));
  ++allocations_;
  return PF_Err_NONE;
}

PF_Err WorldSuite::DisposeWorld(PF_EffectWorld* world) {
  ++dispose_calls_;
  // A record without pixels has nothing to free.
  if (world != nullptr && world->data == nullptr) return PF_Err_NONE;
  if (world == nullptr || live_.erase(world->data) == 0) {
    ++bad_disposals_;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  world->data = nullptr;
  ++disposals_;
  return dispose_calls_ == faults_.refuse_dispose_world_at ? faults_.dispose_world_status
                                                           : PF_Err_NONE;
}

}  // namespace vox::host
