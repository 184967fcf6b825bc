/*
 * Sets two process-wide OpenImageIO attributes on construction and restores the earlier values on
 * destruction, so nested instances must end in reverse order.
 */
#include "io/library_threads.h"

#include <algorithm>

#include <OpenImageIO/imageio.h>

namespace vox::io {

LibraryThreads::LibraryThreads(int threads)
    : previous_threads_(Threads()), previous_exr_threads_(ExrThreads()) {
  // OpenImageIO takes 0 as one thread per core, so 0 or less becomes 1.
  OIIO::attribute("threads", std::max(threads, 1));
  OIIO::attribute("exr_threads", 1);
}

LibraryThreads::~LibraryThreads() {
  OIIO::attribute("threads", previous_threads_);
  OIIO::attribute("exr_threads", previous_exr_threads_);
}

int LibraryThreads::Threads() {
  int threads = 0;
  OIIO::getattribute("threads", threads);
  return threads;
}

// Stays 0 if the attribute cannot be read.
int LibraryThreads::ExrThreads() {
  int threads = 0;
  OIIO::getattribute("exr_threads", threads);
  return threads;
}

}  // namespace vox::io
