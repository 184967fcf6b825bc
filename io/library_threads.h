// The threads OpenImageIO starts of its own, and those of the OpenEXR pool it
// runs, for as long as a job lives.
#pragma once

namespace vox::io {

class LibraryThreads {
 public:
  // OpenImageIO's loops on at most `threads`; each OpenEXR file is coded on
  // one thread, as the job gives every read and encoding one processor.
  explicit LibraryThreads(int threads);
  ~LibraryThreads();
  LibraryThreads(const LibraryThreads&) = delete;
  LibraryThreads& operator=(const LibraryThreads&) = delete;

  // OpenImageIO's "threads" and "exr_threads" in force.
  static int Threads();
  static int ExrThreads();

 private:
  int previous_threads_;
  int previous_exr_threads_;
};

}  // namespace vox::io
