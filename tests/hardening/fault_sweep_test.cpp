// Walks every failure the software host and the pool's OS layer can inject into
// a render and checks the status the effect returns and that nothing is held.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/composition.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "pool/pool_os.h"
#include "shell/main_entry.h"
#include "effect/param_index.h"
#include "effect/param_table.h"

namespace vox {
namespace {

using host::SoftwareHost;
using image::Depth;
using image::HostImage;

constexpr A_long kWidth = 12;
constexpr A_long kHeight = 9;
// A host status no code path makes up by itself.
constexpr PF_Err kHostStatus = 1234;

// What a failure point is tried on.
struct Scene {
  Depth depth = Depth::k16;
  A_long using_choice = kUsingEffectLight;
  bool small_drop = false;  // a drop layer of another size: the copy runs
  PF_Quality quality = PF_Quality_HI;
};

struct Point {
  std::string where;
  Scene scene;
  std::function<void(SoftwareHost&)> inject;
  PF_Err expected;
};

// A bump of brightness, so the surface has slopes, a rim and a transparent part.
void FillScene(HostImage& image) {
  const A_long w = image.width();
  const A_long h = image.height();
  const auto value = [&](A_long x, A_long y) {
    const A_long cx = x * 2 - w;
    const A_long cy = y * 2 - h;
    return 255 - std::min<A_long>(255, (cx * cx + cy * cy) * 255 / (w * w / 2 + h * h / 2));
  };
  if (image.deep()) {
    image.Fill16([&](A_long x, A_long y) {
      const auto v = static_cast<A_u_short>(value(x, y) * 128);
      return PF_Pixel16{32768, v, static_cast<A_u_short>(x * 2000),
                        static_cast<A_u_short>(y * 3000)};
    });
  } else {
    image.Fill([&](A_long x, A_long y) {
      const auto v = static_cast<A_u_char>(value(x, y));
      return PF_Pixel{255, v, static_cast<A_u_char>(x * 16), static_cast<A_u_char>(y * 24)};
    });
  }
}

void WaitForPoolThreads() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (GetPoolOsCounts().live_threads != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// One render of the scene with a fault; the host outlives the call so that its
// records can be read.
class Session {
 public:
  explicit Session(const Scene& scene)
      : input_(kWidth, kHeight, scene.depth, 8),
        drop_(kWidth / 2, kHeight / 2, scene.depth, 0),
        output_(kWidth, kHeight, scene.depth, 8) {
    EXPECT_EQ(host_.ParamsSetup(), PF_Err_NONE);
    FillScene(input_);
    FillScene(drop_);
    host_.SetInputLayer(input_);
    if (scene.small_drop) host_.SetDropLayer(drop_);
    host_.SetQuality(scene.quality);
    host_.faults().iterate_threads = 2;
    host_.SetFixed(kSoftness, Fix(3));
    host_.SetPopup(kUsing, scene.using_choice);
    // Every kind of layer the light search walks past or takes.
    host::Composition& comp = host_.composition();
    comp.Add(host::Layer::Av("plate"));
    host::Layer hidden = host::Layer::Light(AEGP_LightType_POINT, scene::IdentityMatrix());
    hidden.active = false;
    comp.Add(hidden);
    comp.Add(host::Layer::Light(AEGP_LightType_AMBIENT, scene::IdentityMatrix(), 20.0));
    comp.Add(
        host::Layer::Light(AEGP_LightType_PARALLEL, scene::LookAtMatrix({0, 0, -500}, {6, 4, 0})));
    comp.Add(host::Layer::Light(AEGP_LightType_POINT, scene::TranslationMatrix({3, 2, -100})));
    comp.Add(host::Layer::Light(AEGP_LightType_SPOT, scene::LookAtMatrix({6, 4, -300}, {6, 4, 0})));
    host_.ClearRecords();
    SetPoolOsFaults(PoolOsFaults{.processor_count = 3});
  }

  PF_Err Render() {
    const PF_Err status = host_.Render(output_);
    WaitForPoolThreads();
    return status;
  }

  SoftwareHost& host() { return host_; }

 private:
  SoftwareHost host_{MainEntry};
  HostImage input_;
  HostImage drop_;
  HostImage output_;
};

// How often a clean render of the scene reaches each countable point.
struct Counts {
  std::size_t checkouts = 0;
  int checkins = 0;
  std::size_t progress = 0;
  long long area_samples = 0;
  std::vector<host::AegpCall> aegp;
  std::int32_t pool_threads = 0;
  std::int32_t pool_semaphores = 0;
  std::int32_t pool_allocations = 0;
};

Counts CountClean(const Scene& scene) {
  Session session(scene);
  session.host().faults().count_area_samples = true;
  session.host().faults().log_aegp_calls = true;
  EXPECT_EQ(session.Render(), PF_Err_NONE);
  const host::Records& records = session.host().records();
  const PoolOsCounts pool = GetPoolOsCounts();
  return {records.checkouts.size(),         records.checkins,     records.progress.size(),
          records.area_sample_calls.load(), records.aegp,         pool.threads_created,
          pool.semaphores_created,          pool.allocations_made};
}

std::string Describe(const Scene& scene) {
  return std::string(scene.depth == Depth::k16 ? "16-bit" : "8-bit") +
         (scene.using_choice == kUsingCompLights ? ", composition lights" : ", effect light") +
         (scene.small_drop ? ", small drop layer" : "") +
         (scene.quality == PF_Quality_HI ? ", high quality" : ", normal quality");
}

// Every point of one scene, expectations from the driver's failure table.
void AddPoints(const Scene& scene, std::vector<Point>& points) {
  const Counts clean = CountClean(scene);
  const bool comp = scene.using_choice == kUsingCompLights;
  const bool deep = scene.depth == Depth::k16;

  // Suites: refused or handed out as null. The composition here offers lights,
  // so its render never reads the effect light's colour.
  struct SuiteUse {
    const char* name;
    bool used;
  };
  const SuiteUse suites[] = {
      {kPFWorldSuite, true},       {kPFColorParamSuite, deep && !comp},
      {kPFParamUtilsSuite, false}, {kAEGPPFInterfaceSuite, comp},
      {kAEGPLayerSuite, comp},     {kAEGPLightSuite, comp},
      {kAEGPStreamSuite, comp},
  };
  for (const SuiteUse& suite : suites) {
    for (const auto mode :
         {host::SuiteFault::Mode::kRefuse, host::SuiteFault::Mode::kNullPointer}) {
      const std::string name = suite.name;
      points.push_back({name + (mode == host::SuiteFault::Mode::kRefuse ? " refused" : " null"),
                        scene,
                        [name, mode](SoftwareHost& h) {
                          h.faults().suites.push_back({name, -1, mode});
                        },
                        suite.used ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE});
    }
  }
  points.push_back({"no basic suite", scene,
                    [](SoftwareHost& h) { h.faults().null_basic_suite = true; },
                    PF_Err_BAD_CALLBACK_PARAM});

  // The height image: its allocation passes the host's status up, its disposal's is dropped.
  for (const PF_Err status : {PF_Err{PF_Err_OUT_OF_MEMORY}, kHostStatus}) {
    points.push_back({"height image allocation " + std::to_string(status), scene,
                      [status](SoftwareHost& h) {
                        h.faults().refuse_new_world_at = 1;
                        h.faults().new_world_status = status;
                      },
                      status});
  }
  points.push_back({"height image disposal", scene,
                    [](SoftwareHost& h) { h.faults().refuse_dispose_world_at = 1; }, PF_Err_NONE});

  // Checkouts: the drop layer's refusal ends the render; the light colour's
  // answers are not consulted.
  for (std::size_t k = 1; k <= clean.checkouts; ++k) {
    points.push_back({"checkout " + std::to_string(k), scene,
                      [k](SoftwareHost& h) {
                        h.faults().refuse_checkout_at = static_cast<int>(k);
                        h.faults().checkout_status = kHostStatus;
                      },
                      k == 1 ? kHostStatus : PF_Err_NONE});
  }
  // Check-ins: the drop layer's counts unless the copy already gave it back.
  for (int k = 1; k <= clean.checkins; ++k) {
    points.push_back({"checkin " + std::to_string(k), scene,
                      [k](SoftwareHost& h) {
                        h.faults().refuse_checkin_at = k;
                        h.faults().checkin_status = kHostStatus;
                      },
                      k == 1 && !scene.small_drop ? kHostStatus : PF_Err_NONE});
  }
  if (scene.small_drop) {
    points.push_back({"copy of the drop layer", scene,
                      [](SoftwareHost& h) { h.faults().copy_status = kHostStatus; }, kHostStatus});
  }

  // Progress: the driver's two reports and every row report of the iteration.
  for (std::size_t k = 1; k <= clean.progress; ++k) {
    points.push_back({"progress report " + std::to_string(k), scene,
                      [k](SoftwareHost& h) {
                        h.faults().interrupt_progress_at = static_cast<int>(k);
                        h.faults().progress_status = PF_Interrupt_CANCEL;
                      },
                      PF_Interrupt_CANCEL});
  }
  points.push_back({"iteration", scene,
                    [](SoftwareHost& h) { h.faults().iterate_status = kHostStatus; }, kHostStatus});
  if (clean.area_samples > 0) {
    for (const long long k : {1LL, (clean.area_samples + 1) / 2, clean.area_samples}) {
      points.push_back({"area sample " + std::to_string(k), scene,
                        [k](SoftwareHost& h) {
                          h.faults().fail_area_sample_at = k;
                          h.faults().area_sample_status = kHostStatus;
                        },
                        kHostStatus});
    }
  }
  // The colour suite's failure falls back to the 8-bit reading.
  points.push_back({"colour conversion", scene,
                    [](SoftwareHost& h) { h.faults().color_param_status = kHostStatus; },
                    PF_Err_NONE});

  // Every AEGP call: the light search gives up and the render goes on.
  std::vector<int> ordinal(16, 0);
  for (const host::AegpCall& call : clean.aegp) {
    const int at = ++ordinal[static_cast<std::size_t>(call.function)];
    points.push_back({"AEGP function " + std::to_string(static_cast<int>(call.function)) +
                          " call " + std::to_string(at),
                      scene,
                      [call, at](SoftwareHost& h) {
                        h.faults().aegp.push_back({call.function, at, kHostStatus});
                      },
                      PF_Err_NONE});
  }
  if (comp) {
    points.push_back({"no effect layer", scene,
                      [](SoftwareHost& h) { h.faults().no_effect_layer = true; }, PF_Err_NONE});
    points.push_back({"no parent composition", scene,
                      [](SoftwareHost& h) { h.faults().no_parent_comp = true; }, PF_Err_NONE});
  }

  // The pool: each worker's semaphore or thread, and each fixed allocation of
  // the smoothing (pool records, kernel, scratches, the single-thread fallback).
  const auto pool_fault = [](std::int32_t PoolOsFaults::*knob, std::int32_t at) {
    return [knob, at](SoftwareHost&) {
      PoolOsFaults faults{.processor_count = 3};
      faults.*knob = at;
      SetPoolOsFaults(faults);
    };
  };
  for (std::int32_t k = 0; k < clean.pool_semaphores; ++k) {
    points.push_back({"pool semaphore " + std::to_string(k), scene,
                      pool_fault(&PoolOsFaults::fail_semaphore_at, k), PF_Err_NONE});
  }
  for (std::int32_t k = 0; k < clean.pool_threads; ++k) {
    points.push_back({"pool thread " + std::to_string(k), scene,
                      pool_fault(&PoolOsFaults::fail_thread_at, k), PF_Err_NONE});
  }
  // The fallback's allocations come after the clean run's count.
  for (std::int32_t k = 0; k < clean.pool_allocations + 3; ++k) {
    points.push_back({"fixed allocation " + std::to_string(k), scene,
                      pool_fault(&PoolOsFaults::fail_allocation_at, k), PF_Err_NONE});
  }
}

TEST(FaultSweepTest, EveryInjectedFailureGivesTheTableStatusAndEverythingBack) {
  std::vector<Point> points;
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    for (const A_long using_choice : {kUsingEffectLight, kUsingCompLights}) {
      AddPoints({depth, using_choice, false, PF_Quality_HI}, points);
    }
    AddPoints({depth, kUsingEffectLight, true, PF_Quality_LO}, points);
  }
  ASSERT_GT(points.size(), 100u);
  RecordProperty("points", static_cast<int>(points.size()));

  for (const Point& point : points) {
    SCOPED_TRACE(point.where + " (" + Describe(point.scene) + ")");
    Session session(point.scene);
    point.inject(session.host());
    EXPECT_EQ(session.Render(), point.expected);
    EXPECT_TRUE(session.host().Clean()) << session.host().Leaks();
    const PoolOsCounts pool = GetPoolOsCounts();
    EXPECT_EQ(pool.live_threads, 0);
    EXPECT_EQ(pool.open_handles, 0);
    EXPECT_EQ(pool.live_allocations, 0);
    SetPoolOsFaults({});
  }
}

}  // namespace
}  // namespace vox
