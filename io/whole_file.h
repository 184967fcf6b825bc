// Files replaced whole or not at all: the bytes go to a temporary file beside
// the target, reach the disk, and only then are renamed over the target, so
// a reader sees the old file or the new one and never a part.
//
// The target is what the path names once its symlinks are followed, so a link
// keeps pointing at the new content; an existing file keeps its permission
// bits, and one without any write bit is refused. A FIFO or a device is written in place, after the
// whole content is known. One temporary file is in flight at a time, and it is removed on every
// path out: an exception, exit() from inside a library, and SIGINT, SIGTERM or
// SIGHUP (the process then ends by that signal, status 128+n, promptly).
#pragma once

#include <cstddef>
#include <string>

namespace vox::io {

// Installs the signal handlers and the exit hook that remove the temporary
// file in flight. Idempotent; WriteWholeFile installs them itself.
void RemoveTemporaryFilesOnExit();

// The file `path` stands for once its symlinks are followed; a path that does
// not exist yet stands for itself. Throws FileError on a symlink loop.
std::string FollowSymlinks(const std::string& path);

// A new content for `path` in the making. Throws FileError naming the path
// and the cause on every failure; the target is untouched until Commit.
class PendingFile {
 public:
  explicit PendingFile(const std::string& path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void Write(const void* bytes, std::size_t size);
  // Flushes to the disk and puts the new content in place.
  void Commit();

 private:
  [[noreturn]] void Fail(int error_number) const;

  std::string shown_;   // as the user gave it, for messages
  std::string target_;  // the file itself
  std::string temp_;    // empty when writing in place
  int fd_ = -1;
};

void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size);

// Whether `path` is a regular file locked against writing (chmod -w: no write
// bit, or no write access), which is kept even by a user who could replace it.
bool IsReadOnly(const std::string& path);
// Throws FileError "PATH is read-only; not replaced" for such a file.
void RefuseReadOnly(const std::string& path);

}  // namespace vox::io
