// The frames of a render in flight: reads a few frames ahead of the render,
// encodes several frames side by side as memory allows, writes each file
// whole and in frame order, and accounts for an interrupt in what it keeps.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/frame_layers.h"
#include "cli/frame_log.h"
#include "cli/frame_report.h"
#include "cli/render_request.h"

namespace vox::cli {

// What reading a frame hands on: its layers, or that its output is done.
struct ReadFrame {
  bool skipped = false;
  FrameLayers layers;
  double seconds = 0;
};

// A frame's file in memory, and the seconds its encoding took.
struct EncodedFile {
  std::vector<unsigned char> bytes;
  double seconds = 0;
};

// A rendered frame on its way to its bytes.
struct EncodingFrame {
  std::future<EncodedFile> encoded;
  std::uint64_t image_bytes = 0;  // of the rendered image the encoding holds
  double render_seconds = 0;
};

class FramePipeline {
 public:
  // Reads one frame, on a thread of its own.
  using Reader = std::function<ReadFrame(long frame)>;
  // Renders a frame that was read and starts its encoding.
  using Renderer = std::function<EncodingFrame(long frame, const FrameLayers& layers)>;

  // Both may throw io::FileError, RenderError or std::bad_alloc for a failed
  // frame; whatever they refer to outlives the pipeline.
  FramePipeline(const RenderRequest& request, std::vector<long> frames, Reader read,
                Renderer render, FrameReport& report, FrameLog& log);
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Every frame to its file. A failed frame stops the run there with a
  // RenderError naming it, unless the request keeps going; an interrupt
  // throws Interrupted saying what was kept once every encoded frame is
  // written.
  void Run();

  // The frames written, in order.
  const std::vector<long>& written() const { return written_; }

 private:
  // A frame on its way to its file: encoding, skipped or failed.
  struct PendingFrame {
    long frame = 0;
    std::string output;
    bool skipped = false;
    std::string failure;
    EncodingFrame encoding;
    StageTimes times;

    bool Ready() const;
  };

  PendingFrame Process(long frame, std::size_t index);
  void ReadAhead(std::size_t end);
  // Writes the earliest frames that are encoded, and waits for the earliest
  // while more than `keep` are in flight.
  void WriteFinished(std::size_t keep);
  void WriteFront();
  // Puts the frame's file in place; the failure, or empty. Throws io::Stopped
  // for an encoding that stopped.
  std::string Write(PendingFrame& frame);
  // After an interrupt: the frames already encoded are written, and what was
  // kept is said.
  Interrupted StopHere();

  const RenderRequest& request_;
  const std::vector<long> frames_;
  const bool keep_going_;
  const std::size_t reads_ahead_;
  const Reader read_;
  const Renderer render_;
  FrameReport& report_;
  FrameLog& log_;
  std::vector<long> written_;
  std::size_t finished_ = 0;          // frames written, skipped or failed, in order
  bool stopping_ = false;             // interrupted: what is still written is said
  std::deque<PendingFrame> pending_;  // in frame order
  // Declared last: a read still running finishes before the reader goes.
  std::deque<std::future<ReadFrame>> reads_;
  std::size_t next_read_ = 0;
};

}  // namespace vox::cli
