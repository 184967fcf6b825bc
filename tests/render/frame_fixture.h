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
