// "PF World Suite" 1: images the effect allocates, with bookkeeping and refusals.
#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "host/faults.h"
#include "image/host_image.h"
#include "host_api/suites.h"

namespace vox::host {

// Without PF_NewWorldFlag_CLEAR_PIXELS new pixels hold this byte, so that code
// relying on cleared memory shows itself.
inline constexpr std::uint8_t kUnclearedByte = 0xCD;

class WorldSuite {
 public:
  explicit WorldSuite(const Faults& faults) : faults_(faults) {}
  WorldSuite(const WorldSuite&) = delete;
  WorldSuite& operator=(const WorldSuite&) = delete;

  // rowbytes = 4 * width rounded up to 16, plus faults.world_row_padding.
  // Sizes below 1 answer PF_Err_BAD_CALLBACK_PARAM.
  PF_Err NewWorld(A_long width, A_long height, PF_NewWorldFlags flags, PF_EffectWorld* world);
  // An image this suite did not hand out answers PF_Err_BAD_CALLBACK_PARAM.
  // On success the record's data is set to null.
  PF_Err DisposeWorld(PF_EffectWorld* world);

  std::size_t outstanding() const { return live_.size(); }
  int allocations() const { return allocations_; }  // successful ones
  int disposals() const { return disposals_; }
  int bad_disposals() const { return bad_disposals_; }
  void ResetCounters() { new_calls_ = dispose_calls_ = 0; }

  static const PF_WorldSuite1& Table();

 private:
  const Faults& faults_;
  std::map<const void*, std::unique_ptr<image::HostImage>> live_;
  int new_calls_ = 0;
  int dispose_calls_ = 0;
  int allocations_ = 0;
  int disposals_ = 0;
  int bad_disposals_ = 0;
};

}  // namespace vox::host
