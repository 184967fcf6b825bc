// The frames in flight of a sequence, with stand-ins for reading, rendering
// and encoding: how many are held at once, and what an interrupt writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/frame_log.h"
#include "cli/frame_pipeline.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "io/stop_flag.h"
#include "io/whole_file.h"
#include "tests/support/scratch_dir.h"

namespace vox::cli {
namespace {

namespace fs = std::filesystem;

constexpr long kFrames = 10;

struct InFlightCase {
  int frames_in_flight;
  long rendered_at_once;  // the frame rendering and those encoding
  long read_ahead;        // at most: a read counts from when it runs
};
void PrintTo(const InFlightCase& c, std::ostream* os) {
  *os << "--frames-in-flight " << c.frames_in_flight;
}

class FramesInFlightTest : public ::testing::TestWithParam<InFlightCase> {
 protected:
  vox::testing::ScratchDir scratch_{"vox-frame-pipeline"};
};

// Encodings that run only when the pipeline waits for them hold their frames
// for as long as it lets them.
TEST_P(FramesInFlightTest, HoldsNoMoreFramesThanAsked) {
  RenderRequest request;
  request.output = (scratch_.path() / "out.#.png").string();
  request.frames = std::vector<long>();
  for (long f = 0; f < kFrames; ++f) request.frames->push_back(f);
  request.frames_in_flight = GetParam().frames_in_flight;

  std::atomic<long> reads{0};
  long rendered = 0;
  std::atomic<long> encoded{0};
  long most_rendered = 0;
  long most_read_ahead = 0;
  const auto read = [&](long) {
    ++reads;
    return ReadFrame{};
  };
  const auto render = [&](long, const FrameLayers&) {
    ++rendered;
    most_rendered = std::max(most_rendered, rendered - encoded.load());
    most_read_ahead = std::max(most_read_ahead, reads.load() - rendered);
    EncodingFrame encoding;
    encoding.encoded = std::async(std::launch::deferred, [&] {
      ++encoded;
      return EncodedFile{{'x'}};
    });
    return encoding;
  };
  std::FILE* messages = std::tmpfile();
  ProgressReport report({.sequence = true, .out = messages});
  FrameLog log(messages, false);
  const InterruptCatcher interrupts;  // as a render has, which no earlier Ctrl-C reaches
  FramePipeline pipeline(request, *request.frames, read, render, report, log);
  pipeline.Run();
  std::fclose(messages);

  EXPECT_EQ(pipeline.written().size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(most_rendered, GetParam().rendered_at_once);
  EXPECT_LE(most_read_ahead, GetParam().read_ahead);
}

INSTANTIATE_TEST_SUITE_P(Limits, FramesInFlightTest,
                         ::testing::Values(InFlightCase{1, 1, 0}, InFlightCase{2, 2, 1},
                                           InFlightCase{4, 4, 2}, InFlightCase{0, 7, 2}),
                         [](const ::testing::TestParamInfo<InFlightCase>& c) {
                           return "Asked" + std::to_string(c.param.frames_in_flight);
                         });

// Ctrl-C while frame 3 renders: frame 0 has been encoded since, frame 1's
// encoding stopped and frame 2's is over. Frame 0 is written, saying so;
// nothing after the stopped frame is, though it was encoded.
TEST(FramePipelineInterrupt, WritesWhatIsEncodedUpToTheFirstStoppedFrame) {
  vox::testing::ScratchDir scratch("vox-frame-pipeline");
  RenderRequest request;
  request.output = (scratch.path() / "out.#.png").string();
  request.frames = std::vector<long>{0, 1, 2, 3, 4};

  std::promise<EncodedFile> encodings[3];
  const auto read = [](long) { return ReadFrame{}; };
  const auto render = [&](long f, const FrameLayers&) {
    if (f == 3) {
      encodings[0].set_value({{'0'}});
      encodings[1].set_exception(std::make_exception_ptr(io::Stopped("stopped writing")));
      encodings[2].set_value({{'2'}});
      std::raise(SIGINT);
      throw RenderError("interrupted");
    }
    EncodingFrame encoding;
    encoding.encoded = encodings[f].get_future();
    return encoding;
  };
  std::FILE* messages = std::tmpfile();
  ProgressReport report({.sequence = true, .out = messages});
  FrameLog log(messages, true);
  std::string said;
  {
    // In the render's order: the temporary file's clean-up first, then Ctrl-C ours.
    io::RemoveTemporaryFilesOnExit();
    const InterruptCatcher interrupts;
    FramePipeline pipeline(request, *request.frames, read, render, report, log);
    try {
      pipeline.Run();
      ADD_FAILURE() << "not interrupted";
    } catch (const Interrupted& e) {
      said = e.what();
    }
  }
  std::rewind(messages);
  std::string logged(4096, '\0');
  logged.resize(std::fread(logged.data(), 1, logged.size(), messages));
  std::fclose(messages);

  const std::string first = (scratch.path() / "out.0.png").string();
  EXPECT_EQ(said,
            "interrupted in frame 1 (2 of 5); kept frame 0 (" + first + "), frame 1 not written");
  EXPECT_TRUE(logged.starts_with("voxamere: interrupted; finishing frame 0 (" + first +
                                 ")\nframe 0: " + first + ", "))
      << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
  EXPECT_EQ(vox::testing::Slurp(first), "0");
  EXPECT_FALSE(fs::exists(scratch.path() / "out.1.png"));
  EXPECT_FALSE(fs::exists(scratch.path() / "out.2.png"));
}

}  // namespace
}  // namespace vox::cli
