#include "cli/frame_pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

#include "cli/interrupt.h"
#include "cli/sequence.h"
#include "io/file_errors.h"
#include "io/memory_budget.h"
#include "io/stop_flag.h"
#include "io/whole_file.h"

namespace vox::cli {
namespace {

// Reads in frame order, a few frames ahead of the render: decoding is one
// thread per layer and as slow as the render itself.
constexpr std::size_t kReadsAhead = 2;

// Frames encoded side by side while the next renders: an encoding is mostly
// one thread's work, but the render keeps every core busy meanwhile; and only
// as many as memory holds (the image and its encoding), and as the request
// allows beside the frame rendering.
std::size_t EncodesInFlight(std::uint64_t image_bytes, int frames_in_flight) {
  constexpr std::uint64_t kMostEncodes = 6;
  const std::uint64_t most = frames_in_flight > 0
                                 ? std::min<std::uint64_t>(kMostEncodes, frames_in_flight - 1)
                                 : kMostEncodes;
  if (image_bytes == 0) return most;
  return static_cast<std::size_t>(
      std::min(std::max<std::uint64_t>(io::AvailableMemory() / (image_bytes * 4), 1), most));
}

std::size_t ReadsAhead(int frames_in_flight) {
  return frames_in_flight > 0 ? std::min<std::size_t>(kReadsAhead, frames_in_flight - 1)
                              : kReadsAhead;
}

// What an interrupt leaves behind, for its one line: `frame`, the index-th,
// is the first not finished.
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

FramePipeline::FramePipeline(const RenderRequest& request, std::vector<long> frames, Reader read,
                             Renderer render, FrameReport& report, FrameLog& log)
    : request_(request),
      frames_(std::move(frames)),
      keep_going_(request.frames.has_value() && request.keep_going),
      reads_ahead_(ReadsAhead(request.frames_in_flight)),
      read_(std::move(read)),
      render_(std::move(render)),
      report_(report),
      log_(log) {}

void FramePipeline::Run() {
  try {
    for (std::size_t index = 0; index < frames_.size(); ++index) {
      if (InterruptRequested()) throw io::Stopped("interrupted");
      PendingFrame frame = Process(frames_[index], index);
      const std::uint64_t image_bytes = frame.encoding.image_bytes;
      const bool stops = !frame.failure.empty() && !keep_going_;
      pending_.push_back(std::move(frame));
      WriteFinished(stops ? 0 : EncodesInFlight(image_bytes, request_.frames_in_flight));
    }
    WriteFinished(0);
  } catch (const io::Stopped&) {
    throw StopHere();
  }
}

FramePipeline::PendingFrame FramePipeline::Process(long f, std::size_t index) {
  PendingFrame frame;
  frame.frame = f;
  frame.output = OutputPath(request_, f);
  report_.FrameStarted(f, static_cast<long>(index), static_cast<long>(frames_.size()));
  try {
    // Later frames decode while this one renders, once this one's read is
    // over, whatever its outcome: a still is then read once for all.
    ReadAhead(index + 1);
    std::future<ReadFrame> this_read = std::move(reads_.front());
    reads_.pop_front();
    this_read.wait();
    ReadAhead(index + 1 + reads_ahead_);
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
    if (InterruptRequested()) throw io::Stopped(e.what());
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
  while (!pending_.empty() && (pending_.size() > keep || pending_.front().Ready())) WriteFront();
}

void FramePipeline::WriteFront() {
  PendingFrame frame = std::move(pending_.front());
  pending_.pop_front();
  const std::string failure = Write(frame);
  ++finished_;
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

std::string FramePipeline::Write(PendingFrame& frame) {
  if (!frame.failure.empty() || frame.skipped) return frame.failure;
  try {
    const EncodedFile file = frame.encoding.encoded.get();
    if (stopping_) {
      const std::string note = "voxamere: interrupted; finishing frame " +
                               std::to_string(frame.frame) + " (" + frame.output + ")";
      report_.Note(note);
      log_.Note(note);
    }
    const auto start = std::chrono::steady_clock::now();
    io::WriteWholeFile(frame.output, file.bytes.data(), file.bytes.size());
    frame.times.write = file.seconds + SecondsSince(start);
  } catch (const io::FileError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return kOutOfMemoryAdvice;
  }
  return "";
}

Interrupted FramePipeline::StopHere() {
  // What is encoded is written, saying so; the encodings under way stop at
  // their next strip, and nothing after the first of them is written.
  stopping_ = true;
  try {
    while (!pending_.empty() && pending_.front().Ready()) WriteFront();
  } catch (const io::Stopped&) {
  }
  pending_.clear();
  const std::size_t index = std::min(finished_, frames_.size() - 1);
  return Interrupted(KeptText(request_, frames_[index], index, frames_.size(), written_));
}

}  // namespace vox::cli
