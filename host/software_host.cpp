// The host's records, interaction callbacks and command sending.
#include "host/software_host.h"

#include <sstream>
#include <stdexcept>

#include "adapter/ansi.h"
#include "effect/param_table.h"
#include "host/aegp_suites.h"
#include "host/color_param_suite.h"
#include "host/iteration.h"
#include "host/param_utils_suite.h"
#include "host/sampling.h"

namespace vox::host {
namespace {

// The C callbacks in this group recover their host from effect_ref. FromRef casts the pointer
// without a check, so a null one must be turned away before it is dereferenced.
PF_Err AddParamIn(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SoftwareHost::FromRef(effect_ref).AddParam(index, def);
}

PF_Err CheckoutParamIn(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                       A_long time_step, A_u_long time_scale, PF_ParamDef* param) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SoftwareHost::FromRef(effect_ref)
      .CheckoutParam(index, what_time, time_step, time_scale, param);
}

PF_Err CheckinParamIn(PF_ProgPtr effect_ref, PF_ParamDef* param) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SoftwareHost::FromRef(effect_ref).CheckinParam(param);
}

PF_Err ProgressIn(PF_ProgPtr effect_ref, A_long current, A_long total) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SoftwareHost::FromRef(effect_ref).Progress(current, total);
}

// The braces zero the whole record, so the layer holds no pixels until RefreshLayers fills it.
PF_ParamDef InputLayerParam() {
  PF_ParamDef def{};
  def.param_type = PF_Param_LAYER;
  def.u.ld.dephault = PF_LayerDefault_MYSELF;
  return def;
}

}  // namespace

// WorldSuite keeps a reference to faults_, so a knob changed later through faults() acts on its
// next call. faults_ must stay declared ahead of the members built from it.
SoftwareHost::SoftwareHost(PF_EntryFunc entry)
    : entry_(entry), basic_(faults_), worlds_(faults_), composition_(*this) {
  basic_.Publish(kPFWorldSuite, kPFWorldSuiteVersion1, &WorldSuite::Table());
  basic_.Publish(kPFColorParamSuite, kPFColorParamSuiteVersion1, &ColorParamSuiteTable());
  basic_.Publish(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &ParamUtilsSuiteTable());
  basic_.Publish(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &PFInterfaceSuiteTable());
  basic_.Publish(kAEGPLayerSuite, kAEGPLayerSuiteVersion5, &LayerSuiteTable());
  basic_.Publish(kAEGPLightSuite, kAEGPLightSuiteVersion1, &LightSuiteTable());
  basic_.Publish(kAEGPStreamSuite, kAEGPStreamSuiteVersion4, &StreamSuiteTable());
  basic_.Publish(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &IterateFloatSuiteTable());
  basic_.Publish(kPFSamplingFloatSuite, kPFSamplingFloatSuiteVersion1, &SamplingFloatSuiteTable());

  utils_.area_sample = &AreaSampleCallback;
  utils_.copy = &CopyCallback;
  utils_.iterate = &IterateCallback;
  utils_.ansi = adapter::AnsiCallbacks();
  utils_.iterate16 = &Iterate16Callback;
  utils_.area_sample16 = &AreaSample16Callback;

  // These are filled by position, so the order must match the fields of the interaction record.
  in_data_.inter = {&CheckoutParamIn, &CheckinParamIn, &AddParamIn, &ProgressIn};
  in_data_.utils = &utils_;
  // The reference is this object's own address, cast. The host must therefore stay in place for as
  // long as an effect may call back.
  in_data_.effect_ref = effect_ref();
  in_data_.quality = PF_Quality_LO;
  in_data_.version = {13, 0};
  in_data_.current_time = 0;
  in_data_.time_step = 1;
  in_data_.time_scale = 30;
  in_data_.downsample_x = {1, 1};
  in_data_.downsample_y = {1, 1};
  in_data_.pixel_aspect_ratio = {1, 1};
  in_data_.pica_basicP = basic_.table();

  // Slot 0 exists from construction on, so input layer and pointer array are usable before
  // ParamsSetup has run.
  params_.push_back(InputLayerParam());
  RefreshLayers();
}

SoftwareHost::~SoftwareHost() = default;

// ---- commands -----------------------------------------------------------------

void SoftwareHost::PrepareCommand(PF_Cmd cmd) {
  records_.commands.push_back(cmd);
  // Parameter values may have been changed through param() since the last command, and the image
  // behind input_ may have a new world. Refreshing here lets the effect start from the current
  // state.
  RefreshLayers();
  // in_data is writable by the effect and through in_data(), so the pointers that the callbacks
  // depend on are set again for each command.
  in_data_.effect_ref = effect_ref();
  in_data_.utils = &utils_;
  // The knob is read per command, so switching it on or off takes effect at the next one.
  in_data_.pica_basicP = faults_.null_basic_suite ? nullptr : basic_.table();
}

// out_data_ is not reset here: what one command leaves in it is still there when the next begins.
PF_Err SoftwareHost::Send(PF_Cmd cmd, PF_LayerDef* output, void* extra) {
  PrepareCommand(cmd);
  return entry_(cmd, &in_data_, &out_data_, pointers_.data(), output, extra);
}

PF_Err SoftwareHost::About() {
  // Without this, a message left by an earlier command could be read as the answer to this one.
  out_data_.return_msg[0] = '\0';
  return Send(PF_Cmd_ABOUT);
}

PF_Err SoftwareHost::GlobalSetup() {
  return Send(PF_Cmd_GLOBAL_SETUP);
}

PF_Err SoftwareHost::ParamsSetup() {
  // Dropping the old parameters first lets setup run repeatedly without piling up duplicates.
  // Layer sources and checkout values are kept by index and survive, while explicit points are
  // forgotten, so new points take their defaults.
  params_.resize(1);
  explicit_points_.clear();
  RefreshLayers();
  return Send(PF_Cmd_PARAMS_SETUP);
}

PF_Err SoftwareHost::UpdateParamsUi() {
  return Send(PF_Cmd_UPDATE_PARAMS_UI);
}

PF_Err SoftwareHost::UserChangedParam(PF_ParamIndex changed) {
  // The effect gets the address of this function's own argument, which is valid only until the
  // call returns.
  return Send(PF_Cmd_USER_CHANGED_PARAM, nullptr, &changed);
}

PF_Err SoftwareHost::QueryDynamicFlags() {
  return Send(PF_Cmd_QUERY_DYNAMIC_FLAGS);
}

PF_Err SoftwareHost::Render(image::HostImage& output) {
  // Thrown before PrepareCommand, so a render without input leaves no entry in the command log.
  if (input_ == nullptr) throw std::logic_error("SoftwareHost::Render: no input layer set");
  return Send(PF_Cmd_RENDER, &output.world());
}

PF_Err SoftwareHost::RenderThrough(const RenderEntry& entry, image::HostImage& output) {
  if (input_ == nullptr) throw std::logic_error("SoftwareHost::RenderThrough: no input layer set");
  // The same preparation as in Send, but entry_ is bypassed, and this kind of entry takes neither
  // a command nor an extra pointer.
  PrepareCommand(PF_Cmd_RENDER);
  return entry(&in_data_, &out_data_, pointers_.data(), &output.world());
}

PF_Err SoftwareHost::Render(image::HostImage& input, image::HostImage& output) {
  // The input stays set after the render, and later refreshes read it again, so it must outlive
  // them or be replaced first. Any size given through SetSize is overwritten.
  SetInputLayer(input);
  return Render(output);
}

std::string SoftwareHost::ReturnMessage() const {
  // The scan is bounded by the array, since an effect may fill it without leaving a terminating
  // zero.
  std::size_t length = 0;
  while (length < sizeof out_data_.return_msg && out_data_.return_msg[length] != '\0') ++length;
  return std::string(out_data_.return_msg, length);
}

// ---- in_data and parameters ------------------------------------------------------

void SoftwareHost::SetTime(A_long current_time, A_long time_step, A_u_long time_scale) {
  in_data_.current_time = current_time;
  in_data_.time_step = time_step;
  in_data_.time_scale = time_scale;
}

void SoftwareHost::SetDownsample(PF_RationalScale x, PF_RationalScale y) {
  in_data_.downsample_x = x;
  in_data_.downsample_y = y;
}

void SoftwareHost::SetSize(A_long width, A_long height) {
  // Nothing is refreshed here. Points still at their default follow the new size at the next
  // refresh, which the next command brings.
  in_data_.width = width;
  in_data_.height = height;
}

PF_ParamDef& SoftwareHost::param(PF_ParamIndex index) {
  // Checked while still signed: after the cast a negative index would be a huge position.
  if (index < 0 || index >= num_params()) {
    throw std::out_of_range("SoftwareHost::param: index " + std::to_string(index));
  }
  return params_[static_cast<std::size_t>(index)];
}

void SoftwareHost::AppendParam(const PF_ParamDef& def) {
  params_.push_back(def);
  // push_back may have moved the records, which would leave the old entries of pointers_ dangling,
  // so they are rebuilt at once.
  RefreshLayers();
}

void SoftwareHost::SetPoint(PF_ParamIndex index, PF_Fixed x, PF_Fixed y) {
  param(index).u.td.x_value = x;
  param(index).u.td.y_value = y;
  // Marks the point so that RefreshLayers no longer overwrites it with its default. A bad index
  // has already thrown in param(), so it is never marked.
  explicit_points_.insert(index);
}

void SoftwareHost::SetInputLayer(image::HostImage& image) {
  input_ = &image;
  in_data_.width = image.width();
  in_data_.height = image.height();
  RefreshLayers();
}

void SoftwareHost::SetLayer(PF_ParamIndex index, LayerSource source) {
  // The index is not checked, so a source can be set before its parameter exists.
  layers_[index] = std::move(source);
  // A new source starts a new life: if the previous image was used up, checkouts of this index are
  // allowed again.
  given_back_.erase(index);
  RefreshLayers();
}

// Picks the pixels for a layer: index 0 takes the input, other indices take their SetLayer source,
// and without one the registered default decides. If there is no image, the world comes back
// zeroed. The index must already be valid.
PF_LayerDef SoftwareHost::LayerWorld(PF_ParamIndex index) const {
  const A_long dephault = params_[static_cast<std::size_t>(index)].u.ld.dephault;
  LayerSource::Kind kind =
      dephault == PF_LayerDefault_MYSELF ? LayerSource::Kind::kMyself : LayerSource::Kind::kNone;
  const image::HostImage* image = nullptr;
  if (index == 0) {
    kind = LayerSource::Kind::kMyself;
  } else if (const auto found = layers_.find(index); found != layers_.end()) {
    kind = found->second.kind;
    image = found->second.image;
  }
  PF_LayerDef world{};
  if (kind == LayerSource::Kind::kMyself && input_ != nullptr) {
    world = input_->world();
  } else if (kind == LayerSource::Kind::kImage && image != nullptr) {
    world = image->world();
  }
  // Copying an image's world replaced the whole record, so the registered default is put back.
  world.dephault = dephault;
  return world;
}

// Only the input layer carries pixels in the array; other layers must be
// checked out, so their entries hold no image.
void SoftwareHost::RefreshLayers() {
  if (params_.empty()) params_.push_back(InputLayerParam());
  params_[0].u.ld = LayerWorld(0);
  for (std::size_t i = 1; i < params_.size(); ++i) {
    if (params_[i].param_type == PF_Param_LAYER) {
      // The default is saved across the wipe because LayerWorld reads it from here when the layer
      // is checked out.
      const A_long dephault = params_[i].u.ld.dephault;
      params_[i].u.ld = PF_LayerDef{};
      params_[i].u.ld.dephault = dephault;
    } else if (params_[i].param_type == PF_Param_POINT &&
               !explicit_points_.contains(static_cast<PF_ParamIndex>(i))) {
      // A point's default is a percentage of the input layer's size.
      PF_PointDef& point = params_[i].u.td;
      // Computed afresh on every refresh, so a default point follows a change of size. A value
      // written directly through param() is lost here unless SetPoint marked it.
      point.x_value = ToFixed(PointDefault(point.x_dephault, in_data_.width));
      point.y_value = ToFixed(PointDefault(point.y_dephault, in_data_.height));
    }
  }
  pointers_.clear();
  for (PF_ParamDef& def : params_) pointers_.push_back(&def);
}

// ---- records and leaks -----------------------------------------------------------

void SoftwareHost::ClearRecords() {
  records_.commands.clear();
  records_.add_params.clear();
  records_.checkouts.clear();
  records_.checkins = 0;
  records_.bad_checkins = 0;
  records_.progress.clear();
  records_.ui_updates.clear();
  records_.color_param_calls = 0;
  records_.copy_calls = 0;
  records_.iterate_calls = 0;
  records_.iterations.clear();
  records_.area_sample_calls = 0;
  records_.aegp.clear();
  records_.aegp_calls.fill(0);
  // The Nth-call knobs count from here again: a knob set to 2 fires on the second call after
  // clearing. No lock is taken, so no iteration may be reporting progress meanwhile.
  progress_count_ = 0;
  add_param_count_ = 0;
  checkout_count_ = 0;
  checkin_count_ = 0;
  worlds_.ResetCounters();
}

bool SoftwareHost::Clean() const {
  return Leaks().empty();
}

std::string SoftwareHost::Leaks() const {
  std::ostringstream out;
  // Open checkouts are listed from checked_out_, which ClearRecords leaves alone, so clearing the
  // logs does not hide one.
  for (const CheckedOut& held : checked_out_) {
    out << "parameter " << held.call.index << " checked out at time " << held.call.what_time
        << " not checked in; ";
  }
  if (records_.bad_checkins > 0) out << records_.bad_checkins << " unknown check-ins; ";
  if (worlds_.outstanding() > 0) out << worlds_.outstanding() << " images not disposed; ";
  if (worlds_.bad_disposals() > 0) out << worlds_.bad_disposals() << " unknown disposals; ";
  for (const auto& [key, count] : basic_.counts()) {
    // Tests for any imbalance, so a suite released too often would show as well as one still held.
    if (count.outstanding() != 0) {
      out << "suite \"" << key.first << "\" " << key.second << " acquired " << count.acquired
          << " released " << count.released << "; ";
    }
  }
  if (basic_.unbalanced_releases() > 0) {
    out << basic_.unbalanced_releases() << " releases of suites not held; ";
  }
  return out.str();
}

// ---- callback bodies ---------------------------------------------------------------

PF_Err SoftwareHost::AddParam(PF_ParamIndex index, const PF_ParamDef* def) {
  // Counted before validation, so malformed calls also move the count toward refuse_add_param_at.
  // The first call counts as 1, so a knob of 0 never fires.
  ++add_param_count_;
  PF_Err answer = PF_Err_NONE;
  if (def == nullptr) {
    answer = PF_Err_BAD_CALLBACK_PARAM;
  } else if (index != -1 && index != num_params()) {
    answer = PF_Err_INVALID_INDEX;
  } else if (add_param_count_ == faults_.refuse_add_param_at) {
    answer = faults_.add_param_status;
  }
  // Logged before appending and whatever the answer, so refused calls appear too; a null
  // definition is logged as a zeroed one.
  records_.add_params.push_back({index, def ? *def : PF_ParamDef{}, answer});
  if (answer == PF_Err_NONE) AppendParam(*def);
  return answer;
}

PF_Err SoftwareHost::CheckoutParam(PF_ParamIndex index, A_long what_time, A_long time_step,
                                   A_u_long time_scale, PF_ParamDef* param) {
  // Only checkouts the knob is aimed at are counted. With index 2 and refuse_checkout_at 1, a
  // checkout of parameter 1 leaves the count at 0, and the first one of parameter 2 is refused.
  if (faults_.refuse_checkout_index == -1 || faults_.refuse_checkout_index == index) {
    ++checkout_count_;
  }
  CheckoutCall call{index, what_time, time_step, time_scale, PF_Err_NONE};
  if (param == nullptr) {
    call.answer = PF_Err_BAD_CALLBACK_PARAM;
  } else if (index < 0 || index >= num_params()) {
    call.answer = PF_Err_INVALID_INDEX;
  } else if (given_back_.contains(index)) {
    call.answer = PF_Err_BAD_CALLBACK_PARAM;
  } else if (checkout_count_ == faults_.refuse_checkout_at &&
             (faults_.refuse_checkout_index == -1 || faults_.refuse_checkout_index == index)) {
    call.answer = faults_.checkout_status;
  }
  records_.checkouts.push_back(call);
  if (call.answer != PF_Err_NONE) return call.answer;

  const auto value = checkout_values_.find(index);
  *param =
      value != checkout_values_.end() ? value->second : params_[static_cast<std::size_t>(index)];
  // Array entries of layers other than the input hold no image, so the pixels are filled in now,
  // also when the value came from SetCheckoutValue.
  if (param->param_type == PF_Param_LAYER) param->u.ld = LayerWorld(index);
  // The address of the caller's record is the key for check-in, so the effect must hand back the
  // same record, not a copy.
  checked_out_.push_back({param, call});
  return PF_Err_NONE;
}

// A check-in names its checkout by the record's address, as the host knows no
// other handle for it.
PF_Err SoftwareHost::CheckinParam(PF_ParamDef* param) {
  ++checkin_count_;
  ++records_.checkins;
  // Searched from the newest, so if one record was used for two checkouts, the later one is closed
  // first.
  for (auto held = checked_out_.rbegin(); held != checked_out_.rend(); ++held) {
    if (held->record == param) {
      // Copied out first, as erasing destroys the entry that held refers to.
      const PF_ParamIndex index = held->call.index;
      // A reverse iterator's base() lies one element past the one it names, so stepping on once
      // before base() gives exactly this entry.
      checked_out_.erase(std::next(held).base());
      GiveBack(index);
      // An injected failure changes only the answer: the checkout is already closed and its layer
      // given back.
      return checkin_count_ == faults_.refuse_checkin_at ? faults_.checkin_status : PF_Err_NONE;
    }
  }
  ++records_.bad_checkins;
  return PF_Err_BAD_CALLBACK_PARAM;
}

void SoftwareHost::GiveBack(PF_ParamIndex index) {
  const auto found = layers_.find(index);
  if (found == layers_.end() || found->second.kind != LayerSource::Kind::kImage ||
      !found->second.checked_in) {
    return;
  }
  // Marked before the owner is told, because the owner may free the pixels in that call and no
  // checkout may reach them afterwards.
  given_back_.insert(index);
  found->second.checked_in();
}

PF_Err SoftwareHost::Progress(A_long current, A_long total) {
  return NextProgress(current, total, false);
}

PF_Err SoftwareHost::IterationProgress(A_long current, A_long total) {
  return NextProgress(current, total, true);
}

PF_Err SoftwareHost::NextProgress(A_long current, A_long total, bool from_iteration) {
  // Held through the listener call, so reports from several threads reach it one at a time. The
  // mutex is not recursive, so a listener must not report progress itself.
  std::lock_guard lock(progress_mutex_);
  records_.progress.push_back({current, total, from_iteration});
  ++progress_count_;
  // Effect reports and iteration rows share this count. The interrupted report is logged but does
  // not reach the listener.
  if (progress_count_ == faults_.interrupt_progress_at) return faults_.progress_status;
  return progress_listener_ ? progress_listener_(current, total) : PF_Err_NONE;
}

bool SoftwareHost::AreaSampleShouldFail() {
  // With both knobs off, samples skip the shared atomic counter, which many threads would
  // otherwise contend for.
  if (faults_.fail_area_sample_at == 0 && !faults_.count_area_samples) return false;
  // Each thread gets its own number from the atomic increment, so exactly one call matches the
  // knob. Numbers start at 1, so mere counting with the knob at 0 fails nothing.
  const long long call = ++records_.area_sample_calls;
  return call == faults_.fail_area_sample_at;
}

}  // namespace vox::host
