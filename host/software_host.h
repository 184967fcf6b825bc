// The software host: drives an effect through its entry function with the
// host's records, callbacks and suites, and records what the effect did.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/basic_suite.h"
#include "host/composition.h"
#include "host/faults.h"
#include "image/host_image.h"
#include "host/world_suite.h"
#include "host_api/effect_api.h"
#include "host_api/suites.h"

namespace vox::host {

struct AddParamCall {
  PF_ParamIndex index;
  PF_ParamDef def;  // a copy as handed over
  PF_Err answer;
};

struct CheckoutCall {
  PF_ParamIndex index;
  A_long what_time;
  A_long time_step;
  A_u_long time_scale;
  PF_Err answer;
};

struct ProgressCall {
  A_long current;
  A_long total;
  bool from_iteration;  // a row report of an iteration
};

struct UpdateParamUiCall {
  PF_ParamIndex index;
  PF_ParamDef def;  // a copy as handed over
};

struct IterationCall {
  A_long progress_base;
  A_long progress_final;
  image::Depth depth;  // of the pixel function
};

struct AegpCall {
  AegpFunction function;
  A_long layer;             // layer index, -1 where no layer is involved
  A_Time time;              // {0, 0} where no time is involved
  AEGP_LayerStream stream;  // 0 unless kGetLayerStreamValue
};

// What the effect asked of the host. Call logs and counters of the fault
// knobs are cleared by ClearRecords; what is still held is not.
struct Records {
  std::vector<PF_Cmd> commands;
  std::vector<AddParamCall> add_params;
  std::vector<CheckoutCall> checkouts;
  int checkins = 0;
  int bad_checkins = 0;  // records the host never checked out (or twice in)
  std::vector<ProgressCall> progress;
  std::vector<UpdateParamUiCall> ui_updates;
  int color_param_calls = 0;
  int copy_calls = 0;
  int iterate_calls = 0;  // iterate, iterate16 and the float suite's
  std::vector<IterationCall> iterations;
  // area samples of every depth, while counting is asked for (see Faults)
  std::atomic<long long> area_sample_calls{0};
  // Every AEGP call while Faults::log_aegp_calls is set, and the calls of
  // each function counted always.
  std::vector<AegpCall> aegp;
  std::array<long long, kAegpFunctionCount> aegp_calls{};
};

// Where a layer parameter's pixels come from at checkout.
struct LayerSource {
  enum class Kind { kMyself, kImage, kNone };
  Kind kind = Kind::kMyself;
  image::HostImage* image = nullptr;  // kImage; not owned
  // kImage, optional: the image serves one checkout, and this is called when
  // the effect checks it in, so that its owner may free the pixels at once;
  // a later checkout is refused.
  std::function<void()> checked_in;
};

class SoftwareHost {
 public:
  explicit SoftwareHost(PF_EntryFunc entry);
  ~SoftwareHost();
  SoftwareHost(const SoftwareHost&) = delete;
  SoftwareHost& operator=(const SoftwareHost&) = delete;

  // effect_ref of this host, and the host behind one.
  PF_ProgPtr effect_ref() { return reinterpret_cast<PF_ProgPtr>(this); }
  static SoftwareHost& FromRef(PF_ProgPtr effect_ref) {
    return *reinterpret_cast<SoftwareHost*>(effect_ref);
  }
  static SoftwareHost& FromInData(const PF_InData* in_data) { return FromRef(in_data->effect_ref); }

  // ---- commands -------------------------------------------------------------
  // Refreshes the parameter array from the layers, then calls the entry.
  PF_Err Send(PF_Cmd cmd, PF_LayerDef* output = nullptr, void* extra = nullptr);
  PF_Err About();
  PF_Err GlobalSetup();
  // Cuts the parameter array back to the input layer; the effect's add_param
  // calls then append to it.
  PF_Err ParamsSetup();
  PF_Err UpdateParamsUi();
  PF_Err UserChangedParam(PF_ParamIndex changed);  // index passed in extra
  PF_Err QueryDynamicFlags();
  // Output depth picks the effect's path; the input layer must be set.
  PF_Err Render(image::HostImage& output);
  PF_Err Render(image::HostImage& input, image::HostImage& output);  // sets the input layer first
  // A render with the records of the render command handed to a render entry
  // of the effect's other than its entry point (one the host links, such as
  // the passes' entry), recorded as a render command.
  using RenderEntry =
      std::function<PF_Err(PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef* output)>;
  PF_Err RenderThrough(const RenderEntry& entry, image::HostImage& output);

  PF_InData& in_data() { return in_data_; }
  PF_OutData& out_data() { return out_data_; }
  std::string ReturnMessage() const;  // out_data.return_msg up to its zero

  // ---- in_data ------------------------------------------------------------------
  // Defaults: quality LO, version 13.0, time 0 / step 1 / scale 30,
  // downsample 1/1, pixel aspect 1/1, size of the input layer.
  void SetQuality(PF_Quality quality) { in_data_.quality = quality; }
  void SetVersion(A_short major, A_short minor) { in_data_.version = {major, minor}; }
  void SetTime(A_long current_time, A_long time_step, A_u_long time_scale);
  void SetDownsample(PF_RationalScale x, PF_RationalScale y);
  void SetPixelAspectRatio(PF_RationalScale ratio) { in_data_.pixel_aspect_ratio = ratio; }
  // Overrides the size SetInputLayer put into in_data.
  void SetSize(A_long width, A_long height);

  // Threads of iterate / iterate16; 0 uses every core.
  void SetIterationThreads(int threads) { faults_.iterate_threads = threads; }
  // Sees every progress report, the effect's own and the iteration's rows, one
  // at a time; a non-zero answer interrupts the effect as a user's abort does.
  using ProgressListener = std::function<PF_Err(A_long current, A_long total)>;
  void SetProgressListener(ProgressListener listener) { progress_listener_ = std::move(listener); }

  // ---- parameters -----------------------------------------------------------------
  // Index 0 is the input layer; the others exist after ParamsSetup or AppendParam.
  // Adding a parameter moves the array: references from param() do not survive it.
  A_long num_params() const { return static_cast<A_long>(params_.size()); }
  PF_ParamDef& param(PF_ParamIndex index);  // throws std::out_of_range
  PF_ParamDef** params() { return pointers_.data(); }
  // Adds a parameter as add_param would, without the effect.
  void AppendParam(const PF_ParamDef& def);

  void SetPopup(PF_ParamIndex index, A_long value) { param(index).u.pd.value = value; }
  void SetFixed(PF_ParamIndex index, PF_Fixed value) { param(index).u.fd.value = value; }
  void SetAngle(PF_ParamIndex index, PF_Fixed value) { param(index).u.ad.value = value; }
  void SetColor(PF_ParamIndex index, PF_Pixel value) { param(index).u.cd.value = value; }
  // Buffer pixels (16.16). Until set, a point holds its registered default as a
  // percentage of the input layer's size, as a host places new points.
  void SetPoint(PF_ParamIndex index, PF_Fixed x, PF_Fixed y);
  // What checkout_param hands for this index from now on, instead of the
  // parameter array: a host fills the array for some commands only, and a
  // checkout may be at another time than the array's values.
  void SetCheckoutValue(PF_ParamIndex index, const PF_ParamDef& def) {
    checkout_values_[index] = def;
  }

  // The effect's input layer (param 0); also sets in_data width and height.
  // The image is borrowed and must outlive its use.
  void SetInputLayer(image::HostImage& image);
  image::HostImage* input_layer() { return input_; }
  // A layer parameter's source; without one, its registered default decides
  // (PF_LayerDefault_MYSELF: the input layer, otherwise none).
  void SetLayer(PF_ParamIndex index, LayerSource source);
  void SetDropLayerMyself() {
    SetLayer(kDropLayerIndex, {LayerSource::Kind::kMyself, nullptr, nullptr});
  }
  void SetDropLayer(image::HostImage& image, std::function<void()> checked_in = nullptr) {
    SetLayer(kDropLayerIndex, {LayerSource::Kind::kImage, &image, std::move(checked_in)});
  }
  void SetNoDropLayer() { SetLayer(kDropLayerIndex, {LayerSource::Kind::kNone, nullptr, nullptr}); }
  static constexpr PF_ParamIndex kDropLayerIndex = 2;

  // ---- injection, records and leaks ---------------------------------------------
  Faults& faults() { return faults_; }
  const Records& records() const { return records_; }
  void ClearRecords();
  Composition& composition() { return composition_; }
  BasicSuite& basic_suite() { return basic_; }
  WorldSuite& worlds() { return worlds_; }

  A_long outstanding_checkouts() const { return static_cast<A_long>(checked_out_.size()); }
  struct CheckedOut {
    const PF_ParamDef* record;
    CheckoutCall call;
  };
  const std::vector<CheckedOut>& checked_out() const { return checked_out_; }

  // Nothing checked out, no image allocated, no suite outstanding, and no
  // unbalanced give-back.
  bool Clean() const;
  // What is still held, for test messages; empty when clean.
  std::string Leaks() const;

  // ---- callback bodies (called by the host's C callbacks) --------------------------
  PF_Err AddParam(PF_ParamIndex index, const PF_ParamDef* def);
  PF_Err CheckoutParam(PF_ParamIndex index, A_long what_time, A_long time_step, A_u_long time_scale,
                       PF_ParamDef* param);
  PF_Err CheckinParam(PF_ParamDef* param);
  // A layer checked in whose source serves one checkout: its owner is told.
  void GiveBack(PF_ParamIndex index);
  PF_Err Progress(A_long current, A_long total);
  // A row report of the iteration; thread-safe.
  PF_Err IterationProgress(A_long current, A_long total);
  Records& mutable_records() { return records_; }
  // Fires the Nth-call knob: counts one area_sample call.
  bool AreaSampleShouldFail();

 private:
  PF_LayerDef LayerWorld(PF_ParamIndex index) const;
  // The records of a command made ready for a call.
  void PrepareCommand(PF_Cmd cmd);
  void RefreshLayers();
  PF_Err NextProgress(A_long current, A_long total, bool from_iteration);

  PF_EntryFunc entry_;
  Faults faults_;
  Records records_;
  BasicSuite basic_;
  WorldSuite worlds_;
  Composition composition_;

  PF_InData in_data_{};
  PF_OutData out_data_{};
  PF_UtilCallbacks utils_{};

  std::vector<PF_ParamDef> params_;
  std::vector<PF_ParamDef*> pointers_;
  image::HostImage* input_ = nullptr;
  std::map<PF_ParamIndex, LayerSource> layers_;
  std::set<PF_ParamIndex> given_back_;  // layers whose single checkout is over
  std::set<PF_ParamIndex> explicit_points_;
  std::map<PF_ParamIndex, PF_ParamDef> checkout_values_;
  std::vector<CheckedOut> checked_out_;

  std::mutex progress_mutex_;
  ProgressListener progress_listener_;
  int progress_count_ = 0;
  int add_param_count_ = 0;
  int checkout_count_ = 0;
  int checkin_count_ = 0;
};

}  // namespace vox::host
