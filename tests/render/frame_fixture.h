// The fixture of the whole-frame tests: a fresh software host with the
// effect's parameters registered, and the settings those tests share.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "effect/param_index.h"
#include "effect/param_table.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "shell/main_entry.h"

namespace vox {

// What an output holds before a render: pixels no render writes, so that any
// left show where it wrote nothing.
inline constexpr PF_Pixel kSentinel8{77, 1, 2, 3};
inline constexpr PF_Pixel16 kSentinel16{7777, 11, 22, 33};

// The sentinel at any depth; floats are its 16-bit channels over 32768.
inline image::HostImage SentinelImage(A_long w, A_long h, image::Depth depth) {
  image::HostImage image(w, h, depth, 8);
  const auto unit = [](A_u_short c) { return static_cast<float>(c) / 32768.0f; };
  switch (depth) {
    case image::Depth::k8:
      image.Fill(kSentinel8);
      break;
    case image::Depth::k16:
      image.Fill(kSentinel16);
      break;
    case image::Depth::kFloat:
      image.Fill(PF_PixelFloat{unit(kSentinel16.alpha), unit(kSentinel16.red),
                               unit(kSentinel16.green), unit(kSentinel16.blue)});
      break;
  }
  return image;
}

class FrameFixture : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  // A fresh host with registered parameters; the records start empty.
  void Reset() {
    host_ = std::make_unique<host::SoftwareHost>(MainEntry);
    ASSERT_EQ(host_->ParamsSetup(), PF_Err_NONE);
    host_->ClearRecords();
  }

  // Ambient 100 % and nothing else: the lit colour is the sampled one.
  void PlainShading() {
    host_->SetFixed(kAmbient, Fix(100));
    host_->SetFixed(kDiffuse, 0);
    host_->SetFixed(kSpecular, 0);
  }

  // Heights from a uniform alpha: a flat surface everywhere. The colour
  // channels, which the heights do not read, hold odd values.
  void FlatDrop(image::HostImage& drop) {
    switch (drop.depth()) {
      case image::Depth::k8:
        drop.Fill(PF_Pixel{255, 9, 9, 9});
        break;
      case image::Depth::k16:
        drop.Fill(PF_Pixel16{32768, 9, 9, 9});
        break;
      case image::Depth::kFloat:
        drop.Fill(PF_PixelFloat{1.0f, 9.0f, -9.0f, std::numeric_limits<float>::quiet_NaN()});
        break;
    }
    host_->SetDropLayer(drop);
    host_->SetPopup(kProperty, kPropertyAlpha);
    host_->SetFixed(kCutAway, 0);
  }

  void ExpectClean() { EXPECT_TRUE(host_->Clean()) << host_->Leaks(); }

  std::unique_ptr<host::SoftwareHost> host_;
};

}  // namespace vox
