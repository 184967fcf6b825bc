#include "cli/frame_pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

#include "cli/interrupt.h"
#include "cli/sequence.h"
#include "io/file_errors.h"
#include "io/memory_budget.h"
#include "io/whole_file.h"

namespace vox::cli {
namespace {

// Reads in frame order, a few frames ahead of the render: decoding is one
// thread per layer and as slow as the render itself.
constexpr std::size_t kReadsAhead = 2;

// Frames encoded side by side: an encoding is mostly one thread's work, but
// the render keeps every core busy meanwhile; and only as many as memory
// holds (the image and its encoding).
std::size_t EncodesInFlight(std::uint64_t image_bytes) {
  constexpr std::uint64_t kMostEncodes = 6;
  if (image_bytes == 0) return kMostEncodes;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(io::AvailableMemory() / (image_bytes * 4), 1, kMostEncodes));
}

// What an interrupt leaves behind, for its one line.
std::string KeptText(const RenderRequest& request, long frame, std::size_t index, std::size_t count,
                     const std::vector<long>& written) {
  if (!request.frames) return "interrupted; " + OutputPath(request, 0) + " was not written";
  std::string text = "interrupted in frame " + std::to_string(frame) + " (" +
                     std::to_string(index + 1) + " of " + std::to_string(count) + "); ";
  if (written.empty()) return text + "no frame was written";
  const std::string first = FramePath(request.output, written.front());
  const std::string last = FramePath(request.output, written.back());
  return text + (written.size() > 1 ? "kept frames " : "kept frame ") + FormatFrameSpec(written) +
         " (" + first + (written.size() > 1 ? " to " + last : "") + "), frame " +
         std::to_string(frame) + " not written";
}

}  // namespace

bool FramePipeline::PendingFrame::Ready() const {
  return !encoding.encoded.valid() ||
         encoding.encoded.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::string FramePipeline::PendingFrame::Write() {
  if (!failure.empty() || skipped) return failure;
  try {
    const EncodedFile file = encoding.encoded.get();
    const auto start = std::chrono::steady_clock::now();
    io::WriteWholeFile(output, file.bytes.data(), file.bytes.size());
    times.write = file.seconds + SecondsSince(start);
  } catch (const io::FileError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return kOutOfMemoryAdvice;
  }
  return "";
}

FramePipeline::FramePipeline(const RenderRequest& request, std::vector<long> frames, Reader read,
                             Renderer render, FrameReport& report, FrameLog& log)
    : request_(request),
      frames_(std::move(frames)),
      keep_going_(request.frames.has_value() && request.keep_going),
      read_(std::move(read)),
      render_(std::move(render)),
      report_(report),
      log_(log) {}

void FramePipeline::Run() {
  ReadAhead(1);
  for (std::size_t index = 0; index < frames_.size(); ++index) {
    const long f = frames_[index];
    if (InterruptRequested()) throw StopAt(f, index);
    PendingFrame frame = Process(f, index);
    const std::uint64_t image_bytes = frame.encoding.image_bytes;
    const bool stops = !frame.failure.empty() && !keep_going_;
    pending_.push_back(std::move(frame));
    WriteFinished(stops ? 0 : EncodesInFlight(image_bytes));
  }
  WriteFinished(0);
}

FramePipeline::PendingFrame FramePipeline::Process(long f, std::size_t index) {
  PendingFrame frame;
  frame.frame = f;
  frame.output = OutputPath(request_, f);
  report_.FrameStarted(f, static_cast<long>(index), static_cast<long>(frames_.size()));
  try {
    // Later frames decode while this one renders, once this one's read is
    // over, whatever its outcome: a still is then read once for all.
    std::future<ReadFrame> this_read = std::move(reads_.front());
    reads_.pop_front();
    this_read.wait();
    ReadAhead(index + 1 + kReadsAhead);
    ReadFrame read = this_read.get();
    frame.skipped = read.skipped;
    frame.times.read = read.seconds;
    if (!frame.skipped) {
      report_.StageStarted(Stage::kRender);
      frame.encoding = render_(f, read.layers);
      frame.times.render = frame.encoding.render_seconds;
      report_.StageStarted(Stage::kWrite);
    }
  } catch (const io::FileError& e) {
    frame.failure = e.what();
  } catch (const RenderError& e) {
    // The effect answers an interrupted progress report with a failed render.
    if (InterruptRequested()) throw StopAt(f, index);
    frame.failure = e.what();
  } catch (const std::bad_alloc&) {
    frame.failure = kOutOfMemoryAdvice;
  }
  return frame;
}

void FramePipeline::ReadAhead(std::size_t end) {
  for (; next_read_ < std::min(end, frames_.size()); ++next_read_) {
    reads_.push_back(std::async(std::launch::async, read_, frames_[next_read_]));
  }
}

void FramePipeline::WriteFinished(std::size_t keep) {
  while (!pending_.empty() && (pending_.size() > keep || pending_.front().Ready())) {
    PendingFrame frame = std::move(pending_.front());
    pending_.pop_front();
    const std::string failure = frame.Write();
    if (failure.empty() && frame.skipped) {
      log_.Skipped(frame.frame, frame.output);
    } else if (failure.empty()) {
      written_.push_back(frame.frame);
      report_.FrameWritten(frame.frame, frame.output, frame.times);
      log_.Rendered(frame.frame, frame.output, frame.times);
    } else if (keep_going_) {
      report_.FrameFailed();
      log_.Failed(frame.frame, failure);
    } else {
      throw RenderError((request_.frames ? FrameLabel(frame.frame) : std::string()) + failure);
    }
  }
}

Interrupted FramePipeline::StopAt(long f, std::size_t index) {
  WriteFinished(0);
  return Interrupted(KeptText(request_, f, index, frames_.size(), written_));
}

}  // namespace vox::cli
