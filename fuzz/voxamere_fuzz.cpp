// Fuzz harness: turns arbitrary bytes into a host session (frame, parameters,
// composition, injected faults) and aborts when the effect misbehaves.
//
// What counts as misbehaviour: anything still held by the host after a command,
// a pool thread, handle or allocation left alive, a write into row padding or
// into a layer the effect only reads, a 16-bit channel above full intensity, a
// status no fault explains, and whatever the sanitizers see.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/composition.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "pool/pool_os.h"
#include "shell/main_entry.h"
#include "effect/param_index.h"

namespace {

using vox::host::SoftwareHost;
using vox::image::Depth;
using vox::image::HostImage;

// Each run stays in milliseconds: the area of every image is capped.
constexpr A_long kMaxSide = 128;
// With width 128 the height can reach 4096 / 128 = 32, and only widths up to 32 allow the full
// height of 128.
constexpr A_long kMaxArea = 64 * 64;

// Reads the input front to back; once it runs out every value is the smallest
// one allowed, so short inputs are the plain cases.
class Reader {
 public:
  // The reader borrows the bytes and doesn't copy them, so the buffer must outlive it.
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Big-endian, and it takes four bytes even when fewer are left: a tail of 01 02 reads as
  // 0x01020000.
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  // At the end it returns 0 without moving pos_, so pos_ never passes size_. Range then gives lo,
  // Bool gives false and every table lookup picks entry 0.
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Bool() { return (Byte() & 1) != 0; }
  // In [lo, hi], both included.
  std::int64_t Range(std::int64_t lo, std::int64_t hi) {
    // Needs hi >= lo. With hi == lo - 1 the span would be 0 and the modulo undefined. The
    // difference is taken in 64 bits, so a span such as -10000 to 10000 in 16.16 units can't
    // overflow on the way.
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    // For Range(1, 128) the span is 128, so a raw 300 gives 1 + 300 % 128 = 45. One draw has 32
    // bits, so a span above 2^32 would leave its upper part unreachable.
    return lo + static_cast<std::int64_t>(U32() % span);
  }
  A_long Long(A_long lo, A_long hi) { return static_cast<A_long>(Range(lo, hi)); }
  // The divisor is the largest 32-bit value, so both ends can be reached: raw 0 gives lo and raw
  // 0xFFFFFFFF gives hi.
  double Real(double lo, double hi) { return lo + (hi - lo) * (U32() / 4294967295.0); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// VOX_FUZZ_TRACE=1 prints what an input decodes to, for triage of a finding.
void Trace(const std::string& what) {
  // The environment is read once per process, at the first call. Only the presence of the variable
  // counts, so any value turns tracing on.
  static const bool on = std::getenv("VOX_FUZZ_TRACE") != nullptr;
  if (on) std::fprintf(stderr, "  %s\n", what.c_str());
}

// Ends the process through abort, which the fuzzer takes as a crash and answers by keeping the
// input. Callers rely on it not returning and have no path of their own after a failed check.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "voxamere_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Called straight after each command or group of commands, so the message names the one that left
// something behind and not a later one.
void ExpectClean(const SoftwareHost& host, const char* after) {
  if (!host.Clean()) Fail(std::string("host not clean after ") + after + ": " + host.Leaks());
}

// The portable layer counts a thread as ended once its procedure returned, which
// may trail the tear-down by a moment.
void ExpectPoolReleased() {
  // Polls at most 2000 times with 500 microseconds between, so it gives up after about one second.
  // Only threads are waited for; handles and allocations get no grace of their own.
  for (int i = 0; i < 2000 && vox::GetPoolOsCounts().live_threads != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // One snapshot serves both the test and the message, so the numbers printed are the ones that
  // failed.
  const vox::PoolOsCounts counts = vox::GetPoolOsCounts();
  if (counts.live_threads != 0 || counts.open_handles != 0 || counts.live_allocations != 0) {
    Fail("pool left threads " + std::to_string(counts.live_threads) + ", handles " +
         std::to_string(counts.open_handles) + ", allocations " +
         std::to_string(counts.live_allocations));
  }
}

// Folds any value into 0 to 32768, where 32768 is full intensity: 32768 stays, 32769 becomes 0 and
// 65535 becomes 32766. The modulus is one above the maximum so that full intensity itself can
// occur.
A_u_short Channel16(std::uint32_t v) {
  return static_cast<A_u_short>(v % 32769u);
}

// Noise, flat, ramp or checker, channels in range for the depth.
void FillImage(HostImage& image, Reader& in) {
  const int pattern = in.Byte() % 4;
  // The generator below only shifts and xors, so a state of 0 would stay 0 for ever. Setting the
  // lowest bit rules that out, also when the input has run out and U32 gives 0.
  std::uint32_t state = in.U32() | 1u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const std::uint32_t flat = next();
  // Gives a raw 32-bit value; the caller cuts it to the depth, by modulo in Channel16 or by
  // keeping the low byte at 8 bits. The ramp at x = 1, y = 0, channel 0 is 37 * 129 = 4773, which
  // stays 4773 at 16 bits and becomes 165 at 8 bits.
  const auto value = [&](A_long x, A_long y, int channel) -> std::uint32_t {
    switch (pattern) {
      case 0:
        return next();
      case 1:
        // The flat colour takes each channel from a different shift of one draw, so the four
        // channels usually differ while all the pixels agree.
        return flat >> (channel * 8);
      case 2:
        return static_cast<std::uint32_t>((x * 37 + y * 11 + channel * 64) * 129);
      default:
        return ((x + y) & 1) != 0 ? 0xFFFFFFFFu : 0u;
    }
  };
  if (image.deep()) {
    // Initialisers in braces are evaluated left to right, so the noise draws reach the channels in
    // a fixed order and the same input gives the same image again.
    image.Fill16([&](A_long x, A_long y) {
      return PF_Pixel16{Channel16(value(x, y, 0)), Channel16(value(x, y, 1)),
                        Channel16(value(x, y, 2)), Channel16(value(x, y, 3))};
    });
  } else {
    image.Fill([&](A_long x, A_long y) {
      return PF_Pixel{static_cast<A_u_char>(value(x, y, 0)), static_cast<A_u_char>(value(x, y, 1)),
                      static_cast<A_u_char>(value(x, y, 2)), static_cast<A_u_char>(value(x, y, 3))};
    });
  }
}

// Picks the width first and then limits the height by what the area leaves. Width 100 allows
// heights up to 4096 / 100 = 40, while width 10 would allow 409 and is held at 128. Neither side
// is ever 0.
void PickSize(Reader& in, A_long* w, A_long* h) {
  *w = in.Long(1, kMaxSide);
  *h = in.Long(1, std::max<A_long>(1, std::min<A_long>(kMaxSide, kMaxArea / *w)));
}

// The statuses a fault can answer with, among them an interrupt and a plain number, 1234. The
// modulo must match the length of the table.
PF_Err HostStatus(Reader& in) {
  static constexpr PF_Err kStatuses[] = {PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_INVALID_INDEX,
                                         PF_Err_INVALID_CALLBACK,        PF_Interrupt_CANCEL,
                                         PF_Err_OUT_OF_MEMORY,           1234};
  return kStatuses[in.Byte() % 6];
}

// A popup value: mostly a valid choice, sometimes anything at all.
A_long Popup(Reader& in, A_long choices, bool* out_of_range) {
  // 224 of the 256 byte values lead to a valid choice, which is seven in eight. Choices count from
  // 1, and an exhausted input gives choice 1.
  if (in.Byte() < 224) return in.Long(1, choices);
  *out_of_range = true;
  // All 32 bits are used, so negative and huge values occur, and now and then a valid one, which
  // is flagged all the same. The flag is only ever set here, so one call after another can share
  // it.
  return static_cast<A_long>(in.U32());
}

// Limits are given in whole units and scaled to 16.16, so 100 becomes 6553600. The draw is made on
// the scaled integers, so fractions occur too. The scaled limits must fit a 32-bit PF_Fixed; the
// widest used here, 10000, gives 655360000.
PF_Fixed FixedIn(Reader& in, double lo, double hi) {
  return static_cast<PF_Fixed>(
      in.Range(static_cast<std::int64_t>(lo * 65536.0), static_cast<std::int64_t>(hi * 65536.0)));
}

// Gives every parameter except the layers a value, drawn within the limits written here apart from
// the popups, which may stray.
void SetParameters(SoftwareHost& host, Reader& in, bool* out_of_range) {
  host.SetPopup(vox::kProperty, Popup(in, 6, out_of_range));
  host.SetFixed(vox::kSoftness, FixedIn(in, 0, 500));
  host.SetFixed(vox::kCutAway, FixedIn(in, 0, 100));
  host.SetPopup(vox::kUsing, Popup(in, 2, out_of_range));
  host.SetFixed(vox::kLightIntensity, FixedIn(in, 0, 1000));
  // One draw serves all four channels, the top byte going to the first: 0xFF804020 gives 255, 128,
  // 64, 32.
  const std::uint32_t colour = in.U32();
  host.SetColor(vox::kLightColor,
                PF_Pixel{static_cast<A_u_char>(colour >> 24), static_cast<A_u_char>(colour >> 16),
                         static_cast<A_u_char>(colour >> 8), static_cast<A_u_char>(colour)});
  host.SetPopup(vox::kLightType, Popup(in, 2, out_of_range));
  host.SetFixed(vox::kLightHeight, FixedIn(in, -100, 100));
  // Points and angles have no limits: the position may leave the layer.
  host.SetPoint(vox::kLightPosition, FixedIn(in, -10000, 10000), FixedIn(in, -10000, 10000));
  host.SetAngle(vox::kLightDirection, FixedIn(in, -3600, 3600));
  host.SetFixed(vox::kAmbient, FixedIn(in, 0, 200));
  host.SetFixed(vox::kDiffuse, FixedIn(in, 0, 100));
  host.SetFixed(vox::kSpecular, FixedIn(in, 0, 100));
  // The limits are raw 16.16 units, 65 being just under 0.001 and 32768 being 0.5, so a roughness
  // of 0 never occurs.
  host.SetFixed(vox::kRoughness, static_cast<PF_Fixed>(in.Range(65, 32768)));
  host.SetFixed(vox::kMetal, FixedIn(in, 0, 100));
}

// Adds 0 to 25 layers to the host's composition. The AEGP suites later answer the effect from
// these layers, so values out of the ordinary here reach the effect through calls that succeed.
void BuildComposition(SoftwareHost& host, Reader& in) {
  vox::host::Composition& comp = host.composition();
  const int layers = in.Byte() % 26;
  for (int i = 0; i < layers; ++i) {
    // Three of the eight entries are lights, so lights are the most common kind. The last entry is
    // a bare number, for a kind that none of the constants beside it names.
    static constexpr AEGP_ObjectType kObjects[] = {
        AEGP_ObjectType_LIGHT,  AEGP_ObjectType_LIGHT, AEGP_ObjectType_LIGHT, AEGP_ObjectType_AV,
        AEGP_ObjectType_CAMERA, AEGP_ObjectType_TEXT,  AEGP_ObjectType_NONE,  77};
    static constexpr AEGP_LightType kLights[] = {AEGP_LightType_PARALLEL,
                                                 AEGP_LightType_SPOT,
                                                 AEGP_LightType_POINT,
                                                 AEGP_LightType_AMBIENT,
                                                 AEGP_LightType_NONE,
                                                 4,
                                                 99,
                                                 -1000};
    vox::host::Layer layer;
    layer.name = "layer";
    layer.object_type = kObjects[in.Byte() % 8];
    // Drawn for every layer, also for those that aren't lights. GetLightType in
    // host/aegp_suites.cpp checks the object type first and refuses such layers.
    layer.light_type = kLights[in.Byte() % 8];
    // One layer in eight is inactive. An exhausted input reads 0 here and gives inactive layers.
    layer.active = in.Byte() >= 32;
    const vox::scene::Vec3 position{in.Real(-2000, 2000), in.Real(-2000, 2000),
                                    in.Real(-3000, 3000)};
    // The layer is either aimed at a point or turned by three angles. Position and target share
    // the same ranges, so nothing keeps them from coinciding.
    if (in.Bool()) {
      layer.to_world = vox::scene::LookAtMatrix(
          position, {in.Real(-2000, 2000), in.Real(-2000, 2000), in.Real(-3000, 3000)});
    } else {
      layer.to_world = vox::scene::OrientedMatrix(position, in.Real(-360, 360), in.Real(-360, 360),
                                                  in.Real(-360, 360));
    }
    // Reaches below 0 and above 100 percent on purpose of coverage, as the colour components on
    // the next line reach outside 0 to 1.
    layer.intensity = in.Real(-100, 400);
    layer.color = {in.Real(0, 1), in.Real(-0.5, 1.5), in.Real(-0.5, 1.5), in.Real(-0.5, 1.5)};
    layer.cone_angle = in.Real(0, 180);
    layer.cone_feather = in.Real(0, 100);
    comp.Add(layer);
  }
  if (in.Byte() >= 240) comp.set_effect_layer(in.Long(0, comp.num_layers() - 1));
  // ConvertEffectToCompTime adds this to the time it is given, so composition time and effect time
  // may differ in either direction.
  comp.comp_time_offset = in.Long(-100, 100);
}

// Faults of the host; each one that fires may explain one status.
void InjectFaults(SoftwareHost& host, Reader& in, std::set<PF_Err>* explained) {
  vox::host::Faults& f = host.faults();
  const int count = in.Byte() % 4;
  for (int i = 0; i < count; ++i) {
    switch (in.Byte() % 16) {
      case 0:
        f.refuse_checkout_at = in.Long(1, 6);
        f.refuse_checkout_index = in.Bool() ? -1 : in.Long(0, vox::kParamCount - 1);
        f.checkout_status = HostStatus(in);
        explained->insert(f.checkout_status);
        break;
      case 1:
        f.refuse_checkin_at = in.Long(1, 6);
        f.checkin_status = HostStatus(in);
        explained->insert(f.checkin_status);
        break;
      case 2:
        f.refuse_new_world_at = 1;
        f.new_world_status = HostStatus(in);
        explained->insert(f.new_world_status);
        break;
      case 3:
        // No status goes into explained here, so this fault alone doesn't excuse an error from the
        // render.
        f.refuse_dispose_world_at = 1;  // dropped by the effect
        break;
      case 4:
        // Left out of explained too: a render whose only fault is this one still has to succeed.
        f.color_param_status = HostStatus(in);  // falls back to 8 bits
        break;
      case 5:
        f.interrupt_progress_at = in.Long(1, 40);
        f.progress_status = HostStatus(in);
        explained->insert(f.progress_status);
        break;
      case 6:
        f.iterate_status = HostStatus(in);
        explained->insert(f.iterate_status);
        break;
      case 7:
        f.fail_area_sample_at = in.Long(1, 5000);
        f.area_sample_status = HostStatus(in);
        explained->insert(f.area_sample_status);
        break;
      case 8:
        f.copy_status = HostStatus(in);
        explained->insert(f.copy_status);
        break;
      case 9: {
        vox::host::AegpFault fault;
        // Ten matches the number of functions that pass through Enter in host/aegp_suites.cpp.
        fault.function = static_cast<vox::host::AegpFunction>(in.Byte() % 10);
        // 0 makes every call of the function fail, while 3 makes only the third one fail; Enter
        // does the comparison.
        fault.at_call = in.Long(0, 8);
        fault.status = HostStatus(in);
        explained->insert(fault.status);
        f.aegp.push_back(fault);
        break;
      }
      case 10:
        // GetEffectLayer then succeeds but hands out a null handle. As no status was returned,
        // none is added to explained; the same goes for the missing parent composition below.
        f.no_effect_layer = true;
        break;
      case 11:
        f.no_parent_comp = true;
        break;
      case 12: {
        static constexpr const char* kSuites[] = {
            kPFWorldSuite,   kPFColorParamSuite, kPFParamUtilsSuite, kAEGPPFInterfaceSuite,
            kAEGPLayerSuite, kAEGPLightSuite,    kAEGPStreamSuite};
        vox::host::SuiteFault fault;
        fault.name = kSuites[in.Byte() % 7];
        // A refusal returns an error status, whereas the null pointer mode reports success with no
        // table. The effect has to notice the second by looking at the pointer.
        fault.mode = in.Bool() ? vox::host::SuiteFault::Mode::kNullPointer
                               : vox::host::SuiteFault::Mode::kRefuse;
        f.suites.push_back(fault);
        break;
      }
      case 13:
        f.null_basic_suite = true;
        break;
      case 14:
        f.update_param_ui_status = HostStatus(in);
        f.update_param_ui_fail_index = in.Bool() ? -1 : in.Long(0, vox::kParamCount - 1);
        explained->insert(f.update_param_ui_status);
        break;
      default:
        f.world_row_padding = in.Long(0, 64);
        Trace("world row padding " + std::to_string(f.world_row_padding));
        break;
    }
  }
  // Any suite trouble may become 516, an exhausted heap 4.
  if (f.null_basic_suite || !f.suites.empty()) explained->insert(PF_Err_BAD_CALLBACK_PARAM);
}

// Arms at most one pool fault and sets the number of processors. It adds nothing to explained, so
// a pool fault alone gives the render no excuse for an error status.
void InjectPoolFaults(Reader& in) {
  vox::PoolOsFaults faults;
  // Mostly few workers, so that runs stay fast; sometimes past the cap of 16.
  faults.processor_count = in.Byte() < 224 ? in.Long(1, 4) : in.Long(1, 20);
  // True for 64 of the 256 byte values, so about a quarter of the sessions have a failing
  // semaphore, thread or allocation. An exhausted input has none.
  if (in.Byte() >= 192) {
    const A_long at = in.Long(0, 20);
    switch (in.Byte() % 3) {
      case 0:
        faults.fail_semaphore_at = at;
        break;
      case 1:
        faults.fail_thread_at = at;
        break;
      default:
        faults.fail_allocation_at = at;
        break;
    }
    faults.error_code = static_cast<std::uint32_t>(in.Long(0, 9));
  }
  Trace("pool: processors " + std::to_string(faults.processor_count) + ", semaphore " +
        std::to_string(faults.fail_semaphore_at) + ", thread " +
        std::to_string(faults.fail_thread_at) + ", allocation " +
        std::to_string(faults.fail_allocation_at) + ", error " + std::to_string(faults.error_code));
  // The setting isn't tied to the host, so it outlasts this function. RunSession puts the defaults
  // back after the render, or the next input would start with these faults.
  vox::SetPoolOsFaults(faults);
}

// Needed only at 16 bits, where the storage reaches 65535 but full intensity is 32768. FillImage
// writes nothing above 32768, so a higher value in the output must come from the render.
bool ChannelsInRange(const HostImage& image) {
  if (!image.deep()) return true;
  for (A_long y = 0; y < image.height(); ++y) {
    for (A_long x = 0; x < image.width(); ++x) {
      const PF_Pixel16& p = image.At16(x, y);
      if (p.alpha > 32768 || p.red > 32768 || p.green > 32768 || p.blue > 32768) return false;
    }
  }
  return true;
}

// Success always passes, even with faults armed, since a fault may never be reached. An error
// passes only when some armed fault could have answered with that very status.
void CheckStatus(PF_Err status, const std::set<PF_Err>& explained, const char* command) {
  if (status != PF_Err_NONE && explained.count(status) == 0) {
    Fail(std::string(command) + " returned " + std::to_string(status) +
         ", which no fault explains");
  }
}

// Runs one host from setup through three interface commands to a single render, checking after
// each stage. The order of the reads is the input format: a read added or moved shifts the meaning
// of all the bytes behind it, so stored inputs would decode to other sessions.
void RunSession(Reader& in) {
  SoftwareHost host(MainEntry);

  // A refused parameter leaves the array short, so that session ends there.
  if (in.Byte() >= 248) {
    host.faults().refuse_add_param_at = in.Long(1, 23);
    host.faults().add_param_status = HostStatus(in);
    const PF_Err status = host.ParamsSetup();
    // Success is accepted besides the injected status; any other status means the refusal was
    // turned into something else.
    if (status != PF_Err_NONE && status != host.faults().add_param_status) {
      Fail("parameter setup returned " + std::to_string(status));
    }
    ExpectClean(host, "a refused parameter setup");
    return;
  }

  // No fault has been armed yet, so nothing can excuse a failing setup.
  if (host.GlobalSetup() != PF_Err_NONE) Fail("global setup failed");
  if (host.ParamsSetup() != PF_Err_NONE) Fail("parameter setup failed");
  ExpectClean(host, "setup");

  const Depth depth = in.Bool() ? Depth::k16 : Depth::k8;
  A_long w = 0;
  A_long h = 0;
  PickSize(in, &w, &h);
  // Four channels of two bytes or of one byte.
  const std::size_t bytes_per_pixel = depth == Depth::k16 ? 8 : 4;
  // The last argument is padding of 0 to 3 whole pixels, so up to 24 bytes at 16 bits. Output and
  // drop layer draw their own, so row lengths may differ between images of the same size.
  HostImage input(w, h, depth, in.Byte() % 4 * bytes_per_pixel);
  FillImage(input, in);
  HostImage output(w, h, depth, in.Byte() % 4 * bytes_per_pixel);
  // The output starts with a picture of its own, so the effect can't count on a blank one.
  FillImage(output, in);

  // The drop layer: the input itself, none, another image of the same size or
  // one of another size.
  Trace(std::string(depth == Depth::k16 ? "16-bit " : "8-bit ") + std::to_string(w) + " x " +
        std::to_string(h) + ", rowbytes " + std::to_string(input.rowbytes()));
  std::optional<HostImage> drop;
  // Values 2 and 3 both lead to a separate image, which makes it the case for half of the byte
  // values.
  switch (in.Byte() % 4) {
    case 0:
      host.SetDropLayerMyself();
      break;
    case 1:
      host.SetNoDropLayer();
      break;
    default: {
      A_long dw = w;
      A_long dh = h;
      // Without the new draw the drop layer keeps the size of the input.
      if (in.Bool()) PickSize(in, &dw, &dh);
      drop.emplace(dw, dh, depth, in.Byte() % 4 * bytes_per_pixel);
      Trace("drop layer " + std::to_string(dw) + " x " + std::to_string(dh));
      FillImage(*drop, in);
      host.SetDropLayer(*drop);
    }
  }
  // Copies have to be taken once the images are filled and before the first command, as they are
  // the reference for the checks after the render.
  const HostImage input_before = input.Clone();
  std::optional<HostImage> drop_before;
  if (drop) drop_before = drop->Clone();

  host.SetInputLayer(input);
  host.SetQuality(in.Bool() ? PF_Quality_HI : PF_Quality_LO);
  static constexpr A_short kVersions[][2] = {{13, 0}, {12, 11}, {12, 10}, {8, 0}};
  const auto* version = kVersions[in.Byte() % 4];
  Trace("version " + std::to_string(version[0]) + "." + std::to_string(version[1]));
  host.SetVersion(version[0], version[1]);
  {
    // The denominators are drawn first because they bound the numerators: with 8 the numerator is
    // 1 to 8. The scale is thus above 0 and at most 1, and no denominator is 0.
    const A_u_long den_x = static_cast<A_u_long>(in.Long(1, 8));
    const A_u_long den_y = static_cast<A_u_long>(in.Long(1, 8));
    host.SetDownsample({in.Long(1, static_cast<A_long>(den_x)), den_x},
                       {in.Long(1, static_cast<A_long>(den_y)), den_y});
    host.SetPixelAspectRatio({in.Long(1, 4), static_cast<A_u_long>(in.Long(1, 4))});
  }
  // Only the first value can be zero or negative; the other two start at 1.
  host.SetTime(in.Long(-1000, 100000), in.Long(1, 100), static_cast<A_u_long>(in.Long(1, 1000)));

  bool out_of_range = false;
  SetParameters(host, in, &out_of_range);
  BuildComposition(host, in);
  // Stored among the faults but not one itself, so it adds nothing to explained.
  host.faults().iterate_threads = in.Long(1, 3);

  std::set<PF_Err> explained;
  InjectFaults(host, in, &explained);
  // Read after InjectFaults has filled the set. It stays false when the only faults armed are ones
  // without a status of their own, and such a render is held to full success.
  const bool faulted = !explained.empty();
  InjectPoolFaults(in);

  const PF_ParamIndex supervised = in.Bool() ? vox::kUsing : vox::kLightType;
  // The host's faults are already armed here, so the interface commands are judged against the
  // same set of statuses as the render.
  CheckStatus(host.UserChangedParam(supervised), explained, "command 13");
  ExpectClean(host, "command 13");
  CheckStatus(host.UpdateParamsUi(), explained, "command 14");
  ExpectClean(host, "command 14");
  CheckStatus(host.QueryDynamicFlags(), explained, "command 18");
  ExpectClean(host, "command 18");

  // Starts at 1 because parameter 0 is the input layer. The value printed is the raw 16.16 number,
  // so 50 percent shows as 3276800.
  for (A_long i = 1; i < vox::kParamCount; ++i) {
    const PF_ParamDef& p = host.param(i);
    Trace("param " + std::to_string(i) + " = " + std::to_string(p.u.fd.value));
  }
  Trace("downsample " + std::to_string(host.in_data().downsample_x.num) + "/" +
        std::to_string(host.in_data().downsample_x.den) + ", " +
        std::to_string(host.in_data().downsample_y.num) + "/" +
        std::to_string(host.in_data().downsample_y.den) + ", aspect " +
        std::to_string(host.in_data().pixel_aspect_ratio.num) + "/" +
        std::to_string(host.in_data().pixel_aspect_ratio.den) + ", quality " +
        std::to_string(host.in_data().quality) + ", layers " +
        std::to_string(host.composition().num_layers()) + (faulted ? ", faulted" : ""));

  host.ClearRecords();  // "_at" knobs count from the render
  const PF_Err status = host.Render(output);
  Trace("render status " + std::to_string(status));
  // Leaks are looked for before the status is judged, so a render that failed with an explained
  // status still has to give everything back.
  ExpectClean(host, "the render");
  ExpectPoolReleased();
  vox::SetPoolOsFaults({});

  if (!faulted && !out_of_range && status != PF_Err_NONE) {
    Fail("a render without faults returned " + std::to_string(status));
  }
  CheckStatus(status, explained, "the render");
  // This check and the two on the source layers hold whatever the status, so a render that stops
  // halfway is covered as well.
  if (!output.PaddingIntact()) Fail("the render wrote into the output's row padding");
  if (!vox::image::SamePixels(input, input_before) || !input.PaddingIntact()) {
    Fail("the render wrote into the input layer");
  }
  if (drop && (!vox::image::SamePixels(*drop, *drop_before) || !drop->PaddingIntact())) {
    Fail("the render wrote into the drop layer");
  }
  // The pixels are judged only after success; an interrupted render may leave anything in the
  // output.
  if (status == PF_Err_NONE && !ChannelsInRange(output)) {
    Fail("a 16-bit channel above full intensity");
  }
}

}  // namespace

// Called by the fuzzer once per input in the same process. Each call builds a new reader and host,
// and problems show up as an abort, not through the return value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  RunSession(in);
  return 0;
}
