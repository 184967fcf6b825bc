// Per-pixel iteration: every pixel once, the first failure wins, progress and interruption.
#include "host/iteration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "host/software_host.h"
#include "host_test_support.h"

namespace vox::host {
namespace {

// Runs the host's per-pixel iteration with a callback that counts its visits, then checks which
// pixels ran and which status came back. Visits travels as the callback's refcon and holds a
// counter and a planned status for each pixel. A test sets the statuses before iterating and reads
// the counters after the call returns. The counters are atomic because the callback may run on
// several threads, while the statuses are only read during the iteration. It keeps a pointer to
// the image, which must outlive it.
struct Visits {
  image::HostImage* image;
  std::unique_ptr<std::atomic<int>[]> flags;
  std::atomic<bool> wrong_pointer{false};
  // Pixels that answer a status, keyed by row-major index; 0 elsewhere.
  std::vector<PF_Err> status;

  // The empty parentheses after the array's new expression set every counter to zero; the checks
  // for 0 and 1 depend on that start.
  explicit Visits(image::HostImage& img)
      : image(&img),
        flags(new std::atomic<int>[static_cast<std::size_t>(img.width() * img.height())]()),
        status(static_cast<std::size_t>(img.width() * img.height()), PF_Err_NONE) {}
  int flag(A_long x, A_long y) const { return flags[Index(x, y)].load(); }
  // Row-major and without padding: in an image 8 wide, (5, 3) is 3 * 8 + 5 = 29.
  std::size_t Index(A_long x, A_long y) const {
    return static_cast<std::size_t>(y * image->width() + x);
  }
};

// Pixel has to match the image's depth, since the iteration hands over pointers of that type. The
// source pixel is unnamed because the tests use only the output pointer.
template <typename Pixel>
PF_Err Visit(void* refcon, A_long x, A_long y, Pixel*, Pixel* out) {
  auto& v = *static_cast<Visits*>(refcon);
  const PF_EffectWorld& world = v.image->world();
  // Works out the pixel's address independently of the iteration. Rows are stepped by rowbytes,
  // not by width, because padding may separate them.
  const void* want = static_cast<std::byte*>(world.data) +
                     static_cast<std::ptrdiff_t>(y) * world.rowbytes +
                     static_cast<std::ptrdiff_t>(x) * image::PixelBytes(v.image->depth());
  if (out != want) v.wrong_pointer = true;
  // Counted before the status is returned, so a failing pixel also shows as visited.
  v.flags[v.Index(x, y)].fetch_add(1);
  return v.status[v.Index(x, y)];
}

// Picks the entry point and the matching callback type by depth: float goes through its own suite
// table, the other two through the utils callbacks. There is no source image, progress starts at
// 0, and a null area means the whole image.
PF_Err IterateAll(SoftwareHost& host, image::HostImage& image, const PF_Rect* area, Visits& visits,
                  A_long progress_final) {
  PF_InData* in = &host.in_data();
  switch (image.depth()) {
    case image::Depth::k16:
      return in->utils->iterate16(in, 0, progress_final, nullptr, area, &visits, &Visit<PF_Pixel16>,
                                  &image.world());
    case image::Depth::kFloat:
      return IterateFloatSuiteTable().iterate(in, 0, progress_final, nullptr, area, &visits,
                                              &Visit<PF_PixelFloat>, &image.world());
    default:
      return in->utils->iterate(in, 0, progress_final, nullptr, area, &visits, &Visit<PF_Pixel>,
                                &image.world());
  }
}

TEST(Iterate, VisitsEveryPixelOfTheAreaExactlyOnce) {
  struct Case {
    A_long width, height;
    bool has_area;
    PF_Rect area;
  };
  // Areas leave out their right and bottom edges: {2, 1, 5, 4} covers columns 2 to 4 and rows 1 to
  // 3, nine pixels. The last area overhangs the image and must be clipped to columns 0 to 7 and
  // rows 4 to 5, sixteen pixels.
  const Case cases[] = {{1, 1, false, {}},          {8, 6, false, {}},
                        {37, 5, false, {}},         {3, 64, false, {}},
                        {8, 6, true, {2, 1, 5, 4}}, {8, 6, true, {-3, 4, 20, 9}}};
  for (const Case& c : cases) {
    for (image::Depth depth : {image::Depth::k8, image::Depth::k16, image::Depth::kFloat}) {
      for (int threads : {1, 3, 0}) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " area " << c.has_area << " depth "
                     << static_cast<int>(depth) << " threads " << threads);
        SoftwareHost host(&testing::NoEffect);
        host.faults().iterate_threads = threads;
        image::HostImage image(c.width, c.height, depth, 8);
        Visits visits(image);
        ASSERT_EQ(IterateAll(host, image, c.has_area ? &c.area : nullptr, visits, c.height),
                  PF_Err_NONE);
        EXPECT_FALSE(visits.wrong_pointer);
        for (A_long y = 0; y < c.height; ++y) {
          for (A_long x = 0; x < c.width; ++x) {
            const bool inside = !c.has_area || (x >= c.area.left && x < c.area.right &&
                                                y >= c.area.top && y < c.area.bottom);
            // Comparing with exactly 1 catches a pixel run twice, for instance by two threads, as
            // well as one left out.
            ASSERT_EQ(visits.flag(x, y), inside ? 1 : 0) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Iterate, LowestFailingPixelDecidesAndEverythingBeforeItRan) {
  struct Case {
    std::vector<std::pair<A_long, A_long>> failing;  // (x, y), status 1000 + row-major index
  };
  // The second case lists its later pixel first: (2, 4) is index 34 and (6, 1) is index 14, so
  // 1014 must be returned. In the last case (7, 4) at index 39 beats (7, 5) at 47.
  const Case cases[] = {{{{5, 3}}}, {{{2, 4}, {6, 1}}}, {{{0, 0}}}, {{{7, 5}, {7, 4}}}};
  for (const Case& c : cases) {
    for (const auto& [depth, threads] :
         {std::pair{image::Depth::k8, 1}, std::pair{image::Depth::k8, 0},
          std::pair{image::Depth::kFloat, 1}, std::pair{image::Depth::kFloat, 0}}) {
      SoftwareHost host(&testing::NoEffect);
      host.faults().iterate_threads = threads;
      image::HostImage image(8, 6, depth);
      Visits visits(image);
      // One past the last index of an 8 x 6 image, so the first failing pixel always replaces it.
      std::size_t lowest = 48;
      for (auto [x, y] : c.failing) {
        visits.status[visits.Index(x, y)] = 1000 + static_cast<PF_Err>(visits.Index(x, y));
        lowest = std::min(lowest, visits.Index(x, y));
      }
      EXPECT_EQ(IterateAll(host, image, nullptr, visits, 6), 1000 + static_cast<PF_Err>(lowest));
      for (std::size_t i = 0; i < 48; ++i) {
        const int seen = visits.flags[i].load();
        ASSERT_LE(seen, 1) << i;
        // Everything up to the lowest failure must have run, whatever the thread count. Past it,
        // one thread must stop at once, while several may already have run later pixels, so those
        // are only held to at most one visit.
        if (i <= lowest) {
          ASSERT_EQ(seen, 1) << i;
        } else if (threads == 1) {
          ASSERT_EQ(seen, 0) << i;
        }
      }
    }
  }
}

TEST(Iterate, ReportsEachRowFromBaseToFinal) {
  SoftwareHost host(&testing::NoEffect);
  image::HostImage image(8, 6, image::Depth::k16);
  Visits visits(image);
  PF_InData* in = &host.in_data();
  // Six rows share the span from 100 to 700, so each finished row adds (700 - 100) / 6 = 100 and
  // the first report is 200, not the base.
  ASSERT_EQ(in->utils->iterate16(in, 100, 700, nullptr, nullptr, &visits, &Visit<PF_Pixel16>,
                                 &image.world()),
            PF_Err_NONE);
  // Rows may finish in any order, so the values are collected without regard to it. A multiset
  // still exposes a value reported twice.
  std::multiset<A_long> currents;
  for (const ProgressCall& p : host.records().progress) {
    EXPECT_TRUE(p.from_iteration);
    EXPECT_EQ(p.total, 700);
    currents.insert(p.current);
  }
  EXPECT_EQ(currents, (std::multiset<A_long>{200, 300, 400, 500, 600, 700}));
}

TEST(Iterate, InterruptedProgressStopsTheIteration) {
  SoftwareHost host(&testing::NoEffect);
  // A single thread makes the visit count exact; with more, other rows could be under way when the
  // interruption arrives.
  host.faults().iterate_threads = 1;
  host.faults().interrupt_progress_at = 2;
  image::HostImage image(8, 6, image::Depth::k8);
  Visits visits(image);
  // The interruption's own code must come back as the result of the iteration.
  EXPECT_EQ(IterateAll(host, image, nullptr, visits, 6), PF_Interrupt_CANCEL);
  int visited = 0;
  for (std::size_t i = 0; i < 48; ++i) visited += visits.flags[i].load();
  EXPECT_EQ(visited, 16);  // two rows, then the interruption
}

TEST(Iterate, InjectedStatusAndWrongDepthVisitNothing) {
  SoftwareHost host(&testing::NoEffect);
  image::HostImage image8(8, 6, image::Depth::k8);
  image::HostImage image16(8, 6, image::Depth::k16);
  image::HostImage image_float(8, 6, image::Depth::kFloat);
  Visits visits8(image8);
  Visits visits16(image16);
  Visits visits_float(image_float);
  PF_InData* in = &host.in_data();
  // Each of the five calls up to the injected status pairs an entry point with a world of another
  // depth. Running the callback there would step through memory with the wrong pixel size, so the
  // refusal has to come before the first visit.
  EXPECT_EQ(IterateFloatSuiteTable().iterate(in, 0, 6, nullptr, nullptr, &visits16,
                                             &Visit<PF_PixelFloat>, &image16.world()),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(in->utils->iterate16(in, 0, 6, nullptr, nullptr, &visits_float, &Visit<PF_Pixel16>,
                                 &image_float.world()),
            PF_Err_BAD_CALLBACK_PARAM);
  // A source of another depth is refused too.
  EXPECT_EQ(IterateFloatSuiteTable().iterate(in, 0, 6, &image8.world(), nullptr, &visits_float,
                                             &Visit<PF_PixelFloat>, &image_float.world()),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(
      in->utils->iterate(in, 0, 6, nullptr, nullptr, &visits16, &Visit<PF_Pixel>, &image16.world()),
      PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(in->utils->iterate16(in, 0, 6, nullptr, nullptr, &visits8, &Visit<PF_Pixel16>,
                                 &image8.world()),
            PF_Err_BAD_CALLBACK_PARAM);
  // Image and entry point now agree, so 99 can only be the injected status, and it too must come
  // back before any pixel runs.
  host.faults().iterate_status = 99;
  EXPECT_EQ(IterateAll(host, image8, nullptr, visits8, 6), 99);
  for (std::size_t i = 0; i < 48; ++i) {
    ASSERT_EQ(visits8.flags[i].load(), 0);
    ASSERT_EQ(visits16.flags[i].load(), 0);
    ASSERT_EQ(visits_float.flags[i].load(), 0);
  }
  // Refused calls count as well: five with a wrong depth and one with the injected status.
  EXPECT_EQ(host.records().iterate_calls, 6);
}

}  // namespace
}  // namespace vox::host
